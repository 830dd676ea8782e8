// Records of the custom-interval extension protocol: the objects the
// kernel hands out (environment, extension loader, extension, instance,
// text converters), the table of periods an instance owns, and the blocks
// the modules fill for its operations.
//
// Both sides read these by offset; every offset is pinned. Fields named
// kernel* belong to the side that made the object.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/dataset.h"

namespace qor {

// ---------------------------------------------------------------------------
// The table of periods of one custom interval (made and owned by the
// extension instance). Rows in data-set order; END and SEASON may be null.
struct CustomIntervalTable {
    uint8_t kernel0[8];
    int32_t (*release)(CustomIntervalTable* table);  // 8
    uint8_t kernel16[12];
    int32_t rows;                                    // 28
    double* begin;                                   // 32
    double* end;                                     // 40: null when the data set has no END
    double* season;                                  // 48: null when the data set has no SEASON
};
static_assert(offsetof(CustomIntervalTable, release) == 8);
static_assert(offsetof(CustomIntervalTable, rows) == 28);
static_assert(offsetof(CustomIntervalTable, begin) == 32);
static_assert(offsetof(CustomIntervalTable, end) == 40);
static_assert(offsetof(CustomIntervalTable, season) == 48);

// One INTERVALDS entry handed to the register operation (16-bit texts).
struct CustomIntervalRegistration {
    const char16_t* name;    // 0
    int32_t name_units;      // 8
    int32_t pad12;
    const char16_t* libref;  // 16
    int32_t libref_units;    // 24: 0 = the default library
    int32_t pad28;
    const char16_t* member;  // 32
    int32_t member_units;    // 40
    int32_t pad44;
};
static_assert(offsetof(CustomIntervalRegistration, name_units) == 8);
static_assert(offsetof(CustomIntervalRegistration, libref) == 16);
static_assert(offsetof(CustomIntervalRegistration, libref_units) == 24);
static_assert(offsetof(CustomIntervalRegistration, member) == 32);
static_assert(offsetof(CustomIntervalRegistration, member_units) == 40);

// The answer of the query operation.
struct CustomIntervalQuery {
    void* handle;            // 0: out: the table handle
    int32_t selector;        // 8: in -1; out 0 nothing, < 0 failure, > 0 a table can be had
    int32_t pad12;
    char16_t* libref;        // 16: buffer of 10 units
    int32_t libref_units;    // 24
    int32_t pad28;
    char16_t* member;        // 32: buffer of 32 units
    int32_t member_units;    // 40
    int32_t pad44;
};
static_assert(offsetof(CustomIntervalQuery, selector) == 8);
static_assert(offsetof(CustomIntervalQuery, libref) == 16);
static_assert(offsetof(CustomIntervalQuery, libref_units) == 24);
static_assert(offsetof(CustomIntervalQuery, member) == 32);
static_assert(offsetof(CustomIntervalQuery, member_units) == 40);
static_assert(sizeof(CustomIntervalQuery) == 48);

inline constexpr int32_t kLibrefUnits = 10;
inline constexpr int32_t kMemberUnits = 32;

// Column flags of the load parameters.
inline constexpr int32_t kCustomHasEnd = 1;
inline constexpr int32_t kCustomHasSeason = 2;

struct CustomIntervalLoadParams {
    int32_t flags;                 // 0: kCustomHasEnd, kCustomHasSeason
    int32_t rows;                  // 4: rows of the data set (an upper bound)
    const char16_t* libref;        // 8
    int32_t libref_units;          // 16
    int32_t pad20;
    const char16_t* member;        // 24
    int32_t member_units;          // 32
    int32_t pad36;
    const char16_t* format;        // 40: BEGIN's format name, or null
    int32_t format_units;          // 48
    int32_t format_width;          // 52: -1 when the width is 0
    int32_t format_width2;         // 56
    int32_t zero;                  // 60
};
static_assert(offsetof(CustomIntervalLoadParams, rows) == 4);
static_assert(offsetof(CustomIntervalLoadParams, libref) == 8);
static_assert(offsetof(CustomIntervalLoadParams, libref_units) == 16);
static_assert(offsetof(CustomIntervalLoadParams, member) == 24);
static_assert(offsetof(CustomIntervalLoadParams, member_units) == 32);
static_assert(offsetof(CustomIntervalLoadParams, format) == 40);
static_assert(offsetof(CustomIntervalLoadParams, format_units) == 48);
static_assert(offsetof(CustomIntervalLoadParams, format_width) == 52);
static_assert(offsetof(CustomIntervalLoadParams, format_width2) == 56);
static_assert(offsetof(CustomIntervalLoadParams, zero) == 60);
static_assert(sizeof(CustomIntervalLoadParams) == 64);

// The row reader's context, lent to the extension during a load.
struct CustomIntervalReadContext {
    HostReadRequest request;  // 0
    void* cursor;             // 80
    double begin;             // 88
    double end;               // 96
    double season;            // 104
    void* text_columns;       // 112: the module's own record of the columns it reads as text, or null
    int32_t status;           // 120: 0, or the negative status of the read that failed
    uint8_t pad124[4];
};
static_assert(offsetof(CustomIntervalReadContext, cursor) == 80);
static_assert(offsetof(CustomIntervalReadContext, begin) == 88);
static_assert(offsetof(CustomIntervalReadContext, end) == 96);
static_assert(offsetof(CustomIntervalReadContext, season) == 104);
static_assert(offsetof(CustomIntervalReadContext, text_columns) == 112);
static_assert(offsetof(CustomIntervalReadContext, status) == 120);
static_assert(sizeof(CustomIntervalReadContext) == 128);

using CustomRowReader = int32_t (*)(CustomIntervalReadContext* context, const CustomIntervalLoadParams* params,
                                    CustomIntervalTable* table);

// ---------------------------------------------------------------------------
// Protocol objects.

inline constexpr uint32_t kEnvValid = 0x66666666u;

struct ExtEnvironment {
    uint8_t kernel0[16];
    void (*release)(ExtEnvironment* env);                      // 16
    uint8_t kernel24[88];
    uint32_t validity;                                          // 112: kEnvValid
    uint8_t kernel116[4];
    int32_t (*error_query)(ExtEnvironment* env, int32_t* status);  // 120
};
static_assert(offsetof(ExtEnvironment, release) == 16);
static_assert(offsetof(ExtEnvironment, validity) == 112);
static_assert(offsetof(ExtEnvironment, error_query) == 120);

struct Extension;
struct ExtInstance;

struct ExtLoader {
    uint8_t kernel0[72];
    Extension* (*load)(ExtLoader* loader, const char16_t* name, int32_t units, ExtEnvironment* env);  // 72
};
static_assert(offsetof(ExtLoader, load) == 72);

struct ExtensionOps {
    uint8_t kernel0[8];
    ExtInstance* (*create_instance)(Extension* ext, ExtEnvironment* env);  // 8
};
static_assert(offsetof(ExtensionOps, create_instance) == 8);

struct Extension {
    uint8_t kernel0[16];
    void (*release)(Extension* ext);  // 16
    uint8_t kernel24[48];
    const ExtensionOps* ops;          // 72
};
static_assert(offsetof(Extension, release) == 16);
static_assert(offsetof(Extension, ops) == 72);

struct ExtInstanceOps {
    uint8_t kernel0[16];
    int32_t (*load)(ExtInstance* inst, const CustomIntervalLoadParams* params, CustomRowReader reader,
                    CustomIntervalReadContext* context, ExtEnvironment* env);                       // 16
    uint8_t kernel24[8];
    int32_t (*get_table)(ExtInstance* inst, void* handle, int32_t selector, CustomIntervalTable** table);  // 32
    int32_t (*register_entry)(ExtInstance* inst, const CustomIntervalRegistration* registration);         // 40
    int32_t (*query)(ExtInstance* inst, const char16_t* name, int32_t units, int32_t multiplier, int32_t shift,
                     CustomIntervalQuery* query, int32_t* out1, int32_t* out2);                     // 48
    int32_t (*lookup)(ExtInstance* inst, const char16_t* name, int32_t units, void* block48);       // 56
};
static_assert(offsetof(ExtInstanceOps, load) == 16);
static_assert(offsetof(ExtInstanceOps, get_table) == 32);
static_assert(offsetof(ExtInstanceOps, register_entry) == 40);
static_assert(offsetof(ExtInstanceOps, query) == 48);
static_assert(offsetof(ExtInstanceOps, lookup) == 56);

struct ExtInstance {
    uint8_t kernel0[16];
    void (*release)(ExtInstance* inst);  // 16
    const ExtInstanceOps* ops;           // 24
};
static_assert(offsetof(ExtInstance, release) == 16);
static_assert(offsetof(ExtInstance, ops) == 24);

// ---------------------------------------------------------------------------
// Text converters (host object 264 -> root). A conversion that does not fit
// its destination writes nothing, stores 0 bytes written and fails.
struct TextConverter {
    uint8_t kernel0[32];
    int32_t (*convert)(TextConverter* conv, const void* source, int64_t source_bytes, void* destination,
                       int64_t destination_bytes, int64_t* written, int32_t zero);  // 32
};
static_assert(offsetof(TextConverter, convert) == 32);

inline constexpr std::size_t kConverterTo16 = 0x283F8;    // session encoding -> 16-bit text
inline constexpr std::size_t kConverterFrom16 = 0x28400;  // 16-bit text -> session encoding

// Name of the extension and the anchor of the modules' extension object.
inline constexpr char16_t kCustomExtensionName[] = u"qzecintc";
inline constexpr int32_t kCustomExtensionUnits = 8;
inline constexpr char kCustomAnchor[] = "_ZQZECINTC_";
inline constexpr int32_t kCustomAnchorLength = 11;
inline constexpr int32_t kAnchorFind = 2;
inline constexpr int32_t kAnchorRegister = 1;

// No further record (host_rec_status).
inline constexpr int32_t kNoFurtherRecord = 2049;

}  // namespace qor
