// The records a module exports to the kernel: the image-information block
// returned by mcn_main, the version block copied out by qzvercn1 and the
// procedure descriptor listed in the image-information block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qor {

// The block the version export copies out: seventeen 8-byte slots (text pointers and one 64-bit
// time) at 0 to 128, then 72 zero bytes, 208 bytes in all.
struct VersionBlock {
    const char* release_maintenance;   // 0
    const char* source_tree;           // 8
    const char* empty16;               // 16
    int64_t build_time;                // 24: seconds since 1 January 1970
    const char* component;             // 32
    const char* stamp40;               // 40
    const char* family;                // 48
    const char* stamp56;               // 56
    const char* empty64;               // 64
    const char* version_word;          // 72: "version"
    const char* separator;             // 80: "::"
    const char* empty88;               // 88
    // Unlike the other text slots this one points at storage that may be written; whatever writes
    // there must stay within its 66 bytes. The same holds for description at 112.
    char* hotfix;                      // 96: writable 66-byte field
    const char* stamp104;              // 104
    char* description;                 // 112: writable 66-byte field
    const char* machine_tag;           // 120
    const char* build_date_time;       // 128
    // Fills the block from 136 out to the 208 bytes asserted below.
    uint8_t zero[72];                  // 136..207
};
// The size and every offset are asserted, so a reordered, resized or added field fails the build
// instead of silently moving a value away from the offset the kernel side expects.
static_assert(sizeof(VersionBlock) == 208);
static_assert(offsetof(VersionBlock, release_maintenance) == 0);
static_assert(offsetof(VersionBlock, source_tree) == 8);
static_assert(offsetof(VersionBlock, empty16) == 16);
static_assert(offsetof(VersionBlock, build_time) == 24);
static_assert(offsetof(VersionBlock, component) == 32);
static_assert(offsetof(VersionBlock, stamp40) == 40);
static_assert(offsetof(VersionBlock, family) == 48);
static_assert(offsetof(VersionBlock, stamp56) == 56);
static_assert(offsetof(VersionBlock, empty64) == 64);
static_assert(offsetof(VersionBlock, version_word) == 72);
static_assert(offsetof(VersionBlock, separator) == 80);
static_assert(offsetof(VersionBlock, empty88) == 88);
static_assert(offsetof(VersionBlock, hotfix) == 96);
static_assert(offsetof(VersionBlock, stamp104) == 104);
static_assert(offsetof(VersionBlock, description) == 112);
static_assert(offsetof(VersionBlock, machine_tag) == 120);
static_assert(offsetof(VersionBlock, build_date_time) == 128);
static_assert(offsetof(VersionBlock, zero) == 136);

using ProcHandler = void (*)();

// The 48-byte descriptor of one procedure, reached through the image-information block's
// proc_list.
struct ProcDescriptor {
    uint16_t zero0;        // 0: 0
    uint16_t ffff;         // 2: 0xFFFF
    uint32_t w1024a;       // 4: 1024
    uint32_t w1024b;       // 8: 1024
    // Eight characters with no terminator, so a reader must copy or compare it by its fixed
    // length, not as a C string.
    char module_name[8];   // 12: not NUL-terminated
    uint32_t zero20;       // 20
    ProcHandler handler;   // 24
    uint32_t three;        // 32: 3
    uint32_t family_word;  // 36: assigned by the kernel to both procedures
    uint32_t proc_word;    // 40: assigned by the kernel to this procedure
    uint32_t fifteen;      // 44: 15
};
// As with the version block, these asserts hold the layout to the offsets noted on each field.
static_assert(sizeof(ProcDescriptor) == 48);
static_assert(offsetof(ProcDescriptor, zero0) == 0);
static_assert(offsetof(ProcDescriptor, ffff) == 2);
static_assert(offsetof(ProcDescriptor, w1024a) == 4);
static_assert(offsetof(ProcDescriptor, w1024b) == 8);
static_assert(offsetof(ProcDescriptor, module_name) == 12);
static_assert(offsetof(ProcDescriptor, zero20) == 20);
static_assert(offsetof(ProcDescriptor, handler) == 24);
static_assert(offsetof(ProcDescriptor, three) == 32);
static_assert(offsetof(ProcDescriptor, family_word) == 36);
static_assert(offsetof(ProcDescriptor, proc_word) == 40);
static_assert(offsetof(ProcDescriptor, fifteen) == 44);

// The marker is 22 characters plus its NUL, 23 bytes, so it fits the 24-byte marker field with one
// byte to spare.
inline constexpr char kImageMarker[] = "QOR_Image_Information=";
inline constexpr uint32_t kImageMagic = 0xB0BDEBEDu;

// The block mcn_main returns, 336 bytes: fixed-width header fields, a pointer into its own
// descriptor list, and the version block embedded at 128.
struct ImageInfoBlock {
    char marker[24];                     // 0
    uint32_t magic;                      // 24: 0xB0BDEBED
    uint32_t eight;                      // 28: 8
    // The three text fields are packed without padding: 32 + 6 = 38 and 38 + 20 = 58, and 58 + 30
    // = 88 lands on an 8-byte boundary, where procs begins.
    char release[6];                     // 32
    char maintenance[20];                // 38
    char build_date[30];                 // 58
    // Points at proc_list of this same block, so a copy of the block still points at the
    // original's list unless procs is set again.
    const ProcDescriptor* const* procs;  // 88: -> proc_list below
    const char* notice;                  // 96
    char level[8];                       // 104: "001"
    // The null second entry ends the list after its one descriptor.
    const ProcDescriptor* proc_list[2];  // 112: descriptor, then null
    VersionBlock version;                // 128
};
// These asserts also pin version at 128, so its 208 bytes end exactly at 336.
static_assert(sizeof(ImageInfoBlock) == 336);
static_assert(offsetof(ImageInfoBlock, marker) == 0);
static_assert(offsetof(ImageInfoBlock, magic) == 24);
static_assert(offsetof(ImageInfoBlock, eight) == 28);
static_assert(offsetof(ImageInfoBlock, release) == 32);
static_assert(offsetof(ImageInfoBlock, maintenance) == 38);
static_assert(offsetof(ImageInfoBlock, build_date) == 58);
static_assert(offsetof(ImageInfoBlock, procs) == 88);
static_assert(offsetof(ImageInfoBlock, notice) == 96);
static_assert(offsetof(ImageInfoBlock, level) == 104);
static_assert(offsetof(ImageInfoBlock, proc_list) == 112);
static_assert(offsetof(ImageInfoBlock, version) == 128);

// The two exports of a module.
using McnMainFn = const ImageInfoBlock* (*)(void* host, void* module_handle);
using VersionFn = int (*)(void* buffer);

}  // namespace qor
