// Sidecar files as raw bytes: a description that is read is written back
// and must read again to the same columns.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "kernel/dataset/schema.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/qor-fuzz-sidecar-" + std::to_string(::getpid()) + ".schema.json";
    static const std::string again = "/tmp/qor-fuzz-sidecar-" + std::to_string(::getpid()) + "-again.schema.json";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    qor::kernel::Schema schema, reread;
    std::string error;
    if (!qor::kernel::read_sidecar(path, schema, error)) return 0;
    // Texts beyond ASCII may not be UTF-8, which the writer replaces: no
    // round trip to hold them to.
    const auto ascii = [](const std::string& s) {
        for (unsigned char c : s)
            if (c >= 0x80) return false;
        return true;
    };
    if (!ascii(schema.label)) return 0;
    for (const auto& c : schema.columns)
        if (!ascii(c.name) || !ascii(c.label) || !ascii(c.format)) return 0;
    if (!qor::kernel::write_sidecar(again, schema, error)) return 0;
    if (!qor::kernel::read_sidecar(again, reread, error)) __builtin_trap();
    if (reread.columns.size() != schema.columns.size() || reread.record_size != schema.record_size) __builtin_trap();
    for (std::size_t i = 0; i < schema.columns.size(); ++i) {
        const auto& a = schema.columns[i];
        const auto& b = reread.columns[i];
        if (a.name != b.name || a.numeric != b.numeric || a.length != b.length || a.format != b.format ||
            a.format_width != b.format_width || a.format_decimals != b.format_decimals)
            __builtin_trap();
    }
    return 0;
}
