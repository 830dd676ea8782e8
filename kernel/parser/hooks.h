// What the parser needs of other kernel layers: opening data sets, listing
// a data set's variables, reading interval names, stepping by intervals and
// looking formats up. Each is a hook the owning layer installs; a hook that
// is not installed makes the action that needs it report an error.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qor::kernel::parser {

struct DataSetRequest {
    std::string name;         // as written: lib.member, a one-level name or a quoted name
    bool quoted = false;
    int16_t params[7] = {};   // the action's parameters: p1 6 DATA=, 1 IN=, 2 OUT=; p5 3 read, 4 create
    bool output = false;      // created by the step (staged: never truncated while parsing)
    bool has_label = false;
    std::string label;        // LABEL= data-set option
};

struct VariableInfo {
    std::string name;
    int32_t number = 0;       // the data set's variable number (from 1)
    bool character = false;
};

struct Hooks {
    // Opens a data set named on a statement: the handle, or null with `why`.
    std::function<void*(const DataSetRequest&, std::string& why)> open_dataset;
    // The session's most recently created data set opened as an input, or null.
    std::function<void*()> default_dataset;
    // Every variable of a data set in its order.
    std::function<bool(void* data_set, std::vector<VariableInfo>& out)> variables;
    // Reads an interval name into a 56-byte interval descriptor.
    std::function<bool(const std::string& name, void* desc, std::string& why)> parse_interval;
    // The values after `from` up to `to` stepping by an interval of the
    // value kind ('d' dates, 's' datetimes and times, 'o' numbers); at most
    // `limit` values (more is an error told by `why`).
    std::function<bool(const std::string& interval, char kind, double from, double to, int64_t limit,
                       std::vector<double>& values, std::string& why)>
        interval_range;
    // Identifier of a format name (upper case, without width), or -1.
    std::function<int32_t(const std::string& name)> format_id;
    // Whether the BY groups of the input are runs of equal values
    // (BY ... NOTSORTED) rather than sorted groups.
    std::function<void(void* data_set, bool notsorted)> by_notsorted;
};

Hooks& hooks();
// The hooks the kernel installs itself: interval names and interval steps
// through the interval engine.
Hooks default_hooks();

// The most values a timing range may produce (system option RANGEMAX;
// host/range_limit.h).
int64_t range_limit();
// What one value of a timing range costs while the step holds it (its
// place in the range being built and its list item): the step's memory
// (MEMSIZE) bounds a range too.
inline constexpr int64_t kRangeValueBytes = 42;

}  // namespace qor::kernel::parser
