// Column inference split into byte ranges read side by side. Internal to
// the data-set code and its tests; everyone else calls infer_schema.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/dataset/schema.h"

namespace qor::kernel {

struct InferSplit {
    int threads = 0;                               // 0: the machine's cores (at most 8); 1: one plain pass
    int64_t min_range_bytes = int64_t{4} << 20;    // smaller files are read in one pass
};

// infer_schema with the rows read in ranges cut at line ends. The result,
// every message and its line are those of the plain pass: a range that
// holds anything the merge cannot settle exactly (a double quote, a row of
// the wrong length, a very long value, a column whose values leave its
// kind in doubt) sends the whole file through the plain pass. split_used
// (when given) tells whether the ranges' result was taken.
bool infer_schema_split(const std::string& csv_path, Schema& schema, std::string& error, int64_t& line,
                        std::string& column, int64_t& rows, const InferSplit& split, bool* split_used = nullptr);
// The same from the file open at fd.
bool infer_schema_split(int fd, Schema& schema, std::string& error, int64_t& line, std::string& column, int64_t& rows,
                        const InferSplit& split, bool* split_used = nullptr);

}  // namespace qor::kernel
