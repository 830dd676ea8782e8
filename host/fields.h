// Fixed-width text fields of the records the kernel and the modules share:
// a 16-bit length followed by a blank-padded character field. The records
// that hold them are read by byte offset, so these fields have alignment 2
// and no padding of their own.
#pragma once

#include <cstdint>

namespace qor {

struct TsName {
    int16_t length;
    char text[32];
};
static_assert(sizeof(TsName) == 34 && alignof(TsName) == 2);

struct TsLabel {
    int16_t length;
    char text[256];
};
static_assert(sizeof(TsLabel) == 258 && alignof(TsLabel) == 2);

// A format as text ("DATE9.").
struct TsFormatText {
    int16_t length;
    char text[40];
};
static_assert(sizeof(TsFormatText) == 42 && alignof(TsFormatText) == 2);

}  // namespace qor
