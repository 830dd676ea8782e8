// Records of the data-set protocol that the kernel and the procedure
// modules exchange: the open blocks, the read request and the data-set part
// that opens every data-set record of the modules, the data-set object and
// the binding cursor as the modules read them by offset, and the shapes of
// the data-set attributes.
//
// Every offset the modules rely on is pinned with a static_assert. Fields
// named kernel* belong to the kernel; the modules never touch them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/fields.h"

namespace qor {

// ---------------------------------------------------------------------------
// host_ds_open (212,53): 896 bytes, cleared, then filled.
struct HostDsOpenBlock {
    char libref[8];            // 0: blank-padded; all blanks = no libref (WORK)
    uint8_t reserved8[40];
    int16_t member_length;     // 48
    char member[32];           // 50: blank-padded
    uint8_t reserved82[38];
    int32_t mode;              // 120: 0x4000001 or 0x1000001, open existing for input
    uint8_t reserved124[12];
    int64_t minus_one;         // 136: -1
    int32_t one;               // 144: 1
    // 148: 1 for an open whose caller reports a failure itself: the kernel
    // logs nothing, writes its reason to `reason` (NUL-terminated) and
    // raises the step's return code to 4 for the caller's warning.
    int32_t quiet;
    char reason[256];          // 152
    uint8_t reserved408[488];
};
static_assert(offsetof(HostDsOpenBlock, libref) == 0);
static_assert(offsetof(HostDsOpenBlock, member_length) == 48);
static_assert(offsetof(HostDsOpenBlock, member) == 50);
static_assert(offsetof(HostDsOpenBlock, mode) == 120);
static_assert(offsetof(HostDsOpenBlock, minus_one) == 136);
static_assert(offsetof(HostDsOpenBlock, one) == 144);
static_assert(offsetof(HostDsOpenBlock, quiet) == 148);
static_assert(offsetof(HostDsOpenBlock, reason) == 152);
static_assert(sizeof(HostDsOpenBlock) == 896);

inline constexpr int32_t kDsOpenInput = 0x4000001;
// Open existing for input, read through once from the start (detection).
inline constexpr int32_t kDsOpenInputScan = 0x1000001;

// host_file_open (48,7): 280 bytes, cleared, then filled.
struct HostFileOpenBlock {
    char blanks8[8];           // 0: eight blanks
    uint8_t reserved8[40];
    int16_t zero48;            // 48
    char blanks32[32];         // 50: 32 blanks
    char kind[8];              // 82: "UTILITY "
    uint8_t reserved90[30];
    int32_t mode;              // 120: 0x84000008 scratch file
    uint8_t reserved124[156];
};
static_assert(offsetof(HostFileOpenBlock, zero48) == 48);
static_assert(offsetof(HostFileOpenBlock, blanks32) == 50);
static_assert(offsetof(HostFileOpenBlock, kind) == 82);
static_assert(offsetof(HostFileOpenBlock, mode) == 120);
static_assert(sizeof(HostFileOpenBlock) == 280);

inline constexpr int32_t kFileOpenScratch = static_cast<int32_t>(0x84000008u);

// ---------------------------------------------------------------------------
// Read request (80 bytes): also the first 80 bytes of every data-set part.
struct HostReadRequest {
    void* handle;              // 0: the data set (HostDataSet*)
    uint8_t reserved8[8];
    void* buffer;              // 16: answer buffer of host_ds_request
    void* record;              // 24: record address left by the read routine
    int64_t record_number;     // 32: positioned reads (1 = first)
    int32_t reserved40;
    int32_t flags;             // 44: 0x40 count the read, status via host_rec_status
    int32_t code;              // 48: 11 next; 3, 4, 5 positioned; 7 observation number
    uint8_t reserved52[28];
};
static_assert(offsetof(HostReadRequest, handle) == 0);
static_assert(offsetof(HostReadRequest, buffer) == 16);
static_assert(offsetof(HostReadRequest, record) == 24);
static_assert(offsetof(HostReadRequest, record_number) == 32);
static_assert(offsetof(HostReadRequest, flags) == 44);
static_assert(offsetof(HostReadRequest, code) == 48);
static_assert(sizeof(HostReadRequest) == 80);

inline constexpr int32_t kReadNext = 11;
inline constexpr int32_t kReadLast = 3;
inline constexpr int32_t kReadAt = 4;
inline constexpr int32_t kReadBeforeLast = 5;
inline constexpr int32_t kRequestObsNumber = 7;
inline constexpr int32_t kReadFlagCount = 0x40;
// host_ds_request code 7 leaves the observation number (int32) here.
inline constexpr std::size_t kObsNumberOffset = 32;

// The data-set part (656 bytes) that opens every data-set record of the
// modules: the read request, the cursor or output writer and the
// attributes 11, 12, 14 and 81.
struct HostDataSetPart {
    HostReadRequest request;   // 0..79
    void* cursor;              // 80: binding cursor or output writer
    char libref[8];            // 88: attribute 11
    TsName member;             // 96: attribute 12
    TsLabel label;             // 130: attribute 14
    int16_t full_name_length;  // 388: attribute 81
    char full_name[258];       // 390: ends before 648
    double* values;            // 648: variable value array
};
static_assert(offsetof(HostDataSetPart, cursor) == 80);
static_assert(offsetof(HostDataSetPart, libref) == 88);
static_assert(offsetof(HostDataSetPart, member) == 96);
static_assert(offsetof(HostDataSetPart, label) == 130);
static_assert(offsetof(HostDataSetPart, full_name_length) == 388);
static_assert(offsetof(HostDataSetPart, full_name) + 258 == 648);
static_assert(offsetof(HostDataSetPart, values) == 648);
static_assert(sizeof(HostDataSetPart) == 656);

// ---------------------------------------------------------------------------
// The data-set object a handle points to.
struct HostDsRoutines {
    int32_t (*read)(void* request);    // 0: next record (request or data-set part)
    void* reserved8;
    void* reserved16;
    int32_t (*write)(void* part);      // 24: append the output record
};
static_assert(offsetof(HostDsRoutines, read) == 0);
static_assert(offsetof(HostDsRoutines, write) == 24);

struct HostDataSet {
    void* kernel_object;               // 0: the kernel's own object
    uint64_t magic;                    // 8
    uint8_t kernel16[8];
    const HostDsRoutines* routines;    // 24
    void* current;                     // 32: current record; null = no more in the group
    int32_t status;                    // 40: status of the last read or write
    int32_t kernel44;
    void* generic_record;              // 48: record after host_ds_read_next
    uint8_t kernel56[12];
    uint8_t flags;                     // 68: see kDsFlag*
    uint8_t kernel69[3];
    int64_t records_read;              // 72
};
static_assert(offsetof(HostDataSet, routines) == 24);
static_assert(offsetof(HostDataSet, current) == 32);
static_assert(offsetof(HostDataSet, status) == 40);
static_assert(offsetof(HostDataSet, generic_record) == 48);
static_assert(offsetof(HostDataSet, flags) == 68);
static_assert(offsetof(HostDataSet, records_read) == 72);

// Flag values of HostDataSet::flags.
inline constexpr uint8_t kDsFlagGenericRead = 1;   // read through host_ds_read_next
inline constexpr uint8_t kDsFlagAlwaysStatus = 2;  // pass every status through host_rec_status

// Binding cursor (also the output writer of host_ds_def_begin).
using HostMoveRoutine = int32_t (*)(void* move_ref);

struct HostCursor {
    void* kernel_object;               // 0
    uint64_t magic;                    // 8
    void* source;                      // 16: object whose offset 32 is the source record
    void* second;                      // 24: second object (write path)
    HostMoveRoutine* move_ref;         // 32: address of the move routine's pointer
    void* move_source;                 // 40: source of a read move
    void* move_target;                 // 48: cleared before a read move / target of a write move
    void* move_second;                 // 56: second source of a write move
    uint8_t flags;                     // 64: see kCursorFlag*
    uint8_t kernel65[7];
    HostMoveRoutine move;              // 72: the routine move_ref points to
};
static_assert(offsetof(HostCursor, source) == 16);
static_assert(offsetof(HostCursor, second) == 24);
static_assert(offsetof(HostCursor, move_ref) == 32);
static_assert(offsetof(HostCursor, move_source) == 40);
static_assert(offsetof(HostCursor, move_target) == 48);
static_assert(offsetof(HostCursor, move_second) == 56);
static_assert(offsetof(HostCursor, flags) == 64);
static_assert(offsetof(HostCursor, move) == 72);

inline constexpr uint8_t kCursorFlagFastRead = 1;
inline constexpr uint8_t kCursorFlagFastWrite = 2;

// ---------------------------------------------------------------------------
// Shapes of the data-set attributes (host_ds_attr (212,50)).
//   2, 3  int64_t  observation count
//   17, 23, 35  int32_t
//   11    char[8]  libref, blank-padded
//   12    HostAttrName    member name
//   14    HostAttrLabel   label (read); 22 the same shape (write)
//   81    HostAttrText    full name LIBREF.MEMBER, at most 258 characters
struct HostAttrName {
    int16_t length;
    char text[32];
};
struct HostAttrLabel {
    int16_t length;
    char text[256];
};
struct HostAttrText {
    int16_t length;
    char text[258];
};
static_assert(offsetof(HostAttrName, text) == 2 && sizeof(HostAttrName) == 34);
static_assert(offsetof(HostAttrLabel, text) == 2 && sizeof(HostAttrLabel) == 258);
static_assert(offsetof(HostAttrText, text) == 2 && sizeof(HostAttrText) == 260);
// The attribute-81 area of the data-set part ends at offset 648.
static_assert(offsetof(HostDataSetPart, full_name_length) + sizeof(HostAttrText) == 648);

inline constexpr int32_t kAttrObsCount2 = 2;
inline constexpr int32_t kAttrObsCount = 3;
inline constexpr int32_t kAttrLibref = 11;
inline constexpr int32_t kAttrMember = 12;
inline constexpr int32_t kAttrLabel = 14;
inline constexpr int32_t kAttrObsFromKernel = 17;
inline constexpr int32_t kAttrSetLabel = 22;
inline constexpr int32_t kAttrReadable = 23;
inline constexpr int32_t kAttrCountInexact = 35;
// Gets 1 when reading the data set failed (a data error ended the step's
// reading of it: what was read is not the data set), else 0.
inline constexpr int32_t kAttrReadFailed = 36;
inline constexpr int32_t kAttrFullName = 81;
// Sets (an output; the value is not read): the step writes nothing to this
// data set and has said why, so the kernel leaves the data set as it was
// without a message of its own.
inline constexpr int32_t kAttrSetNotWritten = 90;

// host_ds_rewind code: back to the first record of the current BY group.
inline constexpr int32_t kRewindGroup = 66;

}  // namespace qor
