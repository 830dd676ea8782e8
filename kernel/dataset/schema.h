// The columns of a data set and its sidecar file (member.schema.json).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/host.h"
#include "kernel/dataset/formats.h"
#include "kernel/dataset/values.h"

namespace qor::kernel {

struct Column {
    std::string name;
    bool numeric = true;
    int32_t length = 8;            // bytes: 8 numeric, the width of a character column
    std::string label;
    std::string format;            // format name, upper case; empty = none
    int16_t format_width = 0;
    int16_t format_decimals = 0;
    const formats::Format* fmt = nullptr;
    dataset_values::Kind kind = dataset_values::Kind::Number;
    int32_t offset = 0;            // in the record
    HostVarDesc desc{};            // the kernel's descriptor (pointers into this column)
    // Inferred character columns that also hold numbers: the line and text
    // of the first value that is not a number (line 0 otherwise).
    int64_t text_line = 0;
    std::string text_value;
    // Columns of ISO dates, datetimes or times read as text: what they held
    // ("dates", "datetimes", "times"); empty for a column of numbers.
    std::string text_kind;

    // Fills fmt, kind and desc from the fields above.
    void finish(int32_t number);
};

struct Schema {
    std::string label;
    std::vector<Column> columns;
    int32_t record_size = 0;

    // Lays out the record and fills every descriptor.
    void finish();
    // 0-based, -1 when absent (case-insensitive; the first of two columns of
    // one name). Columns are only ever appended: the upper-case name index
    // takes in those added since the last call.
    int find(std::string_view name) const;

private:
    mutable std::unordered_map<std::string, int> index_;
    mutable std::size_t indexed_ = 0;
};

// Largest character column.
inline constexpr int32_t kMaxCharLength = 32767;

// Reads a sidecar; false with error (the problem, without the file name).
bool read_sidecar(const std::string& path, Schema& schema, std::string& error);
// The same from the file open at fd, read from its start (at offsets: the
// descriptor's position stays as it is).
bool read_sidecar(int fd, Schema& schema, std::string& error);
// Writes a sidecar to a new file at `path`, made where no name was (never
// through a link) and readable by others once written; false with error,
// which names what took the name, and the file made (if any) removed.
bool write_sidecar(const std::string& path, const Schema& schema, std::string& error);

// Infers the columns of a CSV file without a sidecar and counts its rows.
// On failure error holds the problem, line the line where it arose (0 when
// none) and column the column it lies in ("-" when none).
bool infer_schema(const std::string& csv_path, Schema& schema, std::string& error, int64_t& line, std::string& column,
                  int64_t& rows);
// The same from the file open at fd, read at offsets from its start.
bool infer_schema(int fd, Schema& schema, std::string& error, int64_t& line, std::string& column, int64_t& rows);

bool names_equal(std::string_view a, std::string_view b);

// The problem of a header read as one field that holds semicolons or tabs
// ("columns must be separated by commas"); empty for any other header.
std::string wrong_separator(std::string_view header);

}  // namespace qor::kernel
