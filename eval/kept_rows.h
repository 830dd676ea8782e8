// The observations of a BY group kept while the group is read, so that the
// dummy writer takes them from memory instead of reading the group again:
// per row read (in order, rows the series leaves out included) the values
// the reader's cursor moved, the time ID value and the VAR values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qor::eval {

struct KeptRows {
    double* values;     // count rows of `stride` doubles: the ID value, then the VAR values
    int64_t count;      // rows kept
    int64_t capacity;   // rows the values hold
    int32_t var_count;  // VAR values per row
    bool id_bound;      // the cursor moves the time ID value (the first of a row)
    // Every row of the current group was kept, and the group's read ran to
    // its end. Only then are the rows what a second read would give.
    bool complete;

    int32_t stride() const { return var_count + 1; }
    const double* row(int64_t i) const { return values + i * stride(); }
};

// Copies n values (mostly a single one).
inline void copy_values(double* to, const double* from, int32_t n) {
    if (n == 1) *to = *from;
    else if (n > 1) std::memcpy(to, from, static_cast<std::size_t>(n) * sizeof(double));
}

// Rows of `var_count` VAR values that the memory a step may use (MEMSIZE)
// leaves room to keep; a group with more is read again by the dummy writer.
int64_t zevtds_kept_rows_limit(int32_t var_count);

}  // namespace qor::eval
