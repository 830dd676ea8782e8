// The host object and the records the kernel and the procedure modules exchange.
//
// Every record here has a fixed byte layout that both sides read by offset;
// each offset is pinned with a static_assert. Pointers are 8 bytes, integers
// little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qor {

// Number of service tables and the number of slots each table offers.
inline constexpr int kTableCount = 213;
inline constexpr int kSlotsPerTable = 512;

using ServiceFn = void (*)();

// ---------------------------------------------------------------------------
// MemPool: a kernel pool seen as an object with an allocate and a free
// operation. Blocks are always zero-filled; a 0-byte request gives a valid
// block; free ignores its size and flag arguments (the pool knows the size).
struct MemPool;

struct MemPoolOps {
    void* (*alloc)(MemPool* pool, int64_t bytes, int32_t flags);
    void (*free)(MemPool* pool, void* block, int64_t size, int32_t flags);
};

struct MemPool {
    const MemPoolOps* ops;
};
static_assert(offsetof(MemPoolOps, alloc) == 0);
static_assert(offsetof(MemPoolOps, free) == 8);
static_assert(offsetof(MemPool, ops) == 0);

inline void* pool_alloc(MemPool* pool, int64_t bytes, int32_t flags) {
    return pool->ops->alloc(pool, bytes, flags);
}
inline void pool_free(MemPool* pool, void* block, int64_t size, int32_t flags) {
    pool->ops->free(pool, block, size, flags);
}

// Allocation flag words used by the modules.
inline constexpr int32_t kAllocRecord = 0x2006;
inline constexpr int32_t kAllocBuffer = 0x2004;
inline constexpr int32_t kAllocList = 0x2002;
inline constexpr int32_t kAllocStep = 0x3006;
inline constexpr int32_t kAllocStepList = 0x3002;

// ---------------------------------------------------------------------------
// Context record: what the context handle (run record offset 272) points to.
struct ContextRecord {
    uint8_t kernel0[40];
    MemPool* pool;           // 40: pool of the library's 64-bit forms
    void*** slot_pages;      // 48: slot pages; slot = page << 16 | entry
    uint8_t kernel1[64];
};
static_assert(offsetof(ContextRecord, pool) == 40);
static_assert(offsetof(ContextRecord, slot_pages) == 48);

// ---------------------------------------------------------------------------
// Run record of the current step.
struct HostRunRecord {
    int64_t first_word;       // 0: 1 means "this record" to a selector
    uint8_t kernel0[64];
    void* parse_chain;        // 72: record R1; R1 + 80 -> record R2
    uint8_t kernel1[192];
    ContextRecord* context;   // 272: context handle
    uint8_t kernel2[24];
};
static_assert(offsetof(HostRunRecord, first_word) == 0);
static_assert(offsetof(HostRunRecord, parse_chain) == 72);
static_assert(offsetof(HostRunRecord, context) == 272);

// Offsets inside the parse chain of the run record.
inline constexpr std::size_t kRunChainR1ToR2 = 80;    // R1 + 80 -> R2
inline constexpr std::size_t kRunChainResults = 160;  // R2 + 160 <- ParseResults
inline constexpr std::size_t kRunChainR2Size = 168;

// Encoding descriptor (reached through HostObject 104 -> +24).
struct EncodingDescriptor {
    uint8_t kernel0[72];
    uint8_t active;  // 72: non-zero: the kernel upper-cases and compares text
    uint8_t kernel1[55];
};
static_assert(offsetof(EncodingDescriptor, active) == 72);

struct EncodingRecord {
    uint8_t kernel0[24];
    EncodingDescriptor* descriptor;  // 24
};
static_assert(offsetof(EncodingRecord, descriptor) == 24);

// Character-class bits of the class table (one byte per character).
inline constexpr uint8_t kClassUpper = 1;
inline constexpr uint8_t kClassLower = 2;
inline constexpr uint8_t kClassDigit = 4;

// ---------------------------------------------------------------------------
// HostObject: handed to mcn_main, kept by the module for its whole life.
struct HostObject {
    ServiceFn** tables;                 // 0: service tables by number
    uint8_t* used;                      // 8: one used-flag byte per table
    uint8_t kernel0[16];
    HostRunRecord* run;                 // 32
    MemPool* step_alloc;                // 40: step allocator
    const uint8_t* upcase;              // 48: 256-byte upper-case table
    uint8_t kernel1[8];
    const uint8_t* char_class;          // 64: character classes
    uint8_t kernel2[32];
    EncodingRecord* encoding;           // 104
    uint8_t kernel3[40];
    MemPool* session_alloc;             // 152: second allocator
    uint8_t kernel4[104];
    void* text_converters;              // 264: 16-bit text converter root
    uint8_t kernel5[176];
    int64_t* run_selector;              // 448: run-record selector or null
    uint8_t kernel6[200];
    void* extension_loader;             // 656
    uint8_t kernel7[96];
    int64_t zero;                       // 760: always 0
};
static_assert(offsetof(HostObject, tables) == 0);
static_assert(offsetof(HostObject, used) == 8);
static_assert(offsetof(HostObject, run) == 32);
static_assert(offsetof(HostObject, step_alloc) == 40);
static_assert(offsetof(HostObject, upcase) == 48);
static_assert(offsetof(HostObject, char_class) == 64);
static_assert(offsetof(HostObject, encoding) == 104);
static_assert(offsetof(HostObject, session_alloc) == 152);
static_assert(offsetof(HostObject, text_converters) == 264);
static_assert(offsetof(HostObject, run_selector) == 448);
static_assert(offsetof(HostObject, extension_loader) == 656);
static_assert(offsetof(HostObject, zero) == 760);
static_assert(sizeof(HostObject) == 768);

// ---------------------------------------------------------------------------
// HostVarDesc: the kernel's descriptor of a variable or output column.
struct HostVarDesc {
    uint8_t kernel0[12];
    int16_t format_width;       // 12
    int16_t format_decimals;    // 14
    uint8_t kernel1[20];
    int32_t length;             // 36: storage length (8 numeric)
    int32_t reserved40;         // 40
    int16_t name_length;        // 44
    int16_t label_length;       // 46
    int32_t type;               // 48: 1 numeric, 2 character
    int32_t format_id;          // 52: valid after host_var_resolve_formats
    uint8_t kernel2[16];
    const char* name;           // 72: not NUL-terminated
    const char* label;          // 80
    uint8_t kernel3[32];
    const char* format_name;    // 120
    uint8_t kernel4[8];
    int16_t format_name_length; // 136: 0 = no format
    uint8_t kernel5[54];
};
static_assert(offsetof(HostVarDesc, format_width) == 12);
static_assert(offsetof(HostVarDesc, format_decimals) == 14);
static_assert(offsetof(HostVarDesc, length) == 36);
static_assert(offsetof(HostVarDesc, reserved40) == 40);
static_assert(offsetof(HostVarDesc, name_length) == 44);
static_assert(offsetof(HostVarDesc, label_length) == 46);
static_assert(offsetof(HostVarDesc, type) == 48);
static_assert(offsetof(HostVarDesc, format_id) == 52);
static_assert(offsetof(HostVarDesc, name) == 72);
static_assert(offsetof(HostVarDesc, label) == 80);
static_assert(offsetof(HostVarDesc, format_name) == 120);
static_assert(offsetof(HostVarDesc, format_name_length) == 136);
static_assert(sizeof(HostVarDesc) == 192);

inline constexpr int32_t kVarNumeric = 1;
inline constexpr int32_t kVarCharacter = 2;

// What a buffer bound to an input column takes (the third value of
// host_ds_bind_var): kVarNumeric the value as a double (8 bytes),
// kVarCharacter the text, blank-padded to the width (a numeric column's
// value as the data set writes it). kBindByWidth, which calls that say
// nothing pass, takes a double into 8 bytes and text into any other width.
// A character column is never read into a double.
inline constexpr int32_t kBindByWidth = 0;

// Record filled by host_locale_current.
struct HostLocale {
    int32_t length;  // 0
    char name[64];   // 4
};
static_assert(offsetof(HostLocale, name) == 4);

// One part of a two-level name split by host_name_parse: a 16-bit length
// and the characters (a one-level name has an empty first part).
struct HostNamePart {
    int16_t length;  // 0
    char text[32];   // 2
};
static_assert(offsetof(HostNamePart, text) == 2);

// Format record given by host_fmt_lookup: width at 2, short width at 4.
struct HostFormatRecord {
    int16_t kind;          // 0: 'F' or 'I'
    int16_t width;         // 2
    int16_t short_width;   // 4
    int16_t decimals;      // 6
    int32_t id;            // 8
    int32_t category;      // 12: 4 numeric, 8 date, 9 time, 10 datetime
};
static_assert(offsetof(HostFormatRecord, kind) == 0);
static_assert(offsetof(HostFormatRecord, width) == 2);
static_assert(offsetof(HostFormatRecord, short_width) == 4);
static_assert(offsetof(HostFormatRecord, decimals) == 6);
static_assert(offsetof(HostFormatRecord, id) == 8);
static_assert(offsetof(HostFormatRecord, category) == 12);

// The categories of HostFormatRecord::category.
inline constexpr int32_t kFormatCategoryCharacter = 2;
inline constexpr int32_t kFormatCategoryNumeric = 4;
inline constexpr int32_t kFormatCategoryDate = 8;
inline constexpr int32_t kFormatCategoryTime = 9;
inline constexpr int32_t kFormatCategoryDatetime = 10;

// Format identifiers the modules store themselves.
inline constexpr int32_t kFormatNone = 99;   // the variable has no format
inline constexpr int32_t kFormatNoId = 0;    // no ID statement

// Statuses of kernel services the modules test for.
inline constexpr int32_t kStatusVarNotFound = static_cast<int32_t>(0x8001F82D);
inline constexpr int32_t kStatusNoMemory = static_cast<int32_t>(0x80000803);
inline constexpr int32_t kStatusBadEnvironment = static_cast<int32_t>(0x80000805);
inline constexpr int32_t kStatusExtensionFailed = static_cast<int32_t>(0x8001C80B);
inline constexpr int32_t kStatusNoRows = static_cast<int32_t>(0x8000080B);
inline constexpr int32_t kStatusRowReadFailed = static_cast<int32_t>(0x803FC009);
inline constexpr int32_t kStatusNoAnchor = static_cast<int32_t>(0x80008026);
inline constexpr int32_t kStatusEndOfData = 0x801;

}  // namespace qor
