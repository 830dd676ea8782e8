// CSV files as raw bytes: column inference, then every row read back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "kernel/dataset/csv.h"
#include "kernel/dataset/schema.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // The pid in the file name keeps fuzzing processes that run side by side from sharing a file;
    // the path is built once and reused.
    static const std::string path = "/tmp/qor-fuzz-csv-" + std::to_string(::getpid()) + ".csv";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    qor::kernel::Schema schema;
    std::string error, column;
    int64_t line = 0, rows = 0;
    // Inference results are not checked; the reader then reads every row until next() stops
    // returning Row.
    qor::kernel::infer_schema(path, schema, error, line, column, rows);
    qor::kernel::CsvReader reader;
    if (reader.open(path, error))
        while (reader.next() == qor::kernel::CsvReader::Result::Row) {
        }
    return 0;
}
