// The kernel's record protocol as the group reader sees it: the data-set
// object a handle points to and the binding cursor, read and written by
// byte offset. Fields named kernel* are the kernel's own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qor::front {

// Reads the next record for the data-set part whose address it is given;
// returns the status of the read.
using KernelReadRoutine = int32_t (*)(void* part);
// Moves a record's values into the bound buffers; given the address of the
// pointer to itself (the cursor's field at offset 32).
using KernelMoveRoutine = int32_t (*)(void* move_ref);

struct KernelDataSet {
    uint8_t kernel0[24];
    KernelReadRoutine* read_routine;  // 24: address of the read routine's pointer
    void* current;                    // 32: current record; null: no more records in the group
    int32_t status;                   // 40: status of the last read
    uint8_t kernel44[4];
    void* generic_record;             // 48: current record after a generic read
    uint8_t kernel56[12];
    uint8_t flags;                    // 68: kDsGenericRead, kDsAlwaysStatus
    uint8_t kernel69[3];
    int64_t records_read;             // 72
};
static_assert(offsetof(KernelDataSet, read_routine) == 24);
static_assert(offsetof(KernelDataSet, current) == 32);
static_assert(offsetof(KernelDataSet, status) == 40);
static_assert(offsetof(KernelDataSet, generic_record) == 48);
static_assert(offsetof(KernelDataSet, flags) == 68);
static_assert(offsetof(KernelDataSet, records_read) == 72);

inline constexpr uint8_t kDsGenericRead = 1;   // read through host_ds_read_next
inline constexpr uint8_t kDsAlwaysStatus = 2;  // every status goes through host_rec_status

struct KernelCursor {
    uint8_t kernel0[16];
    void* source;                     // 16: record whose field at offset 32 is the source of the values
    uint8_t kernel24[8];
    KernelMoveRoutine* move_ref;      // 32: address of the move routine's pointer
    void* move_source;                // 40
    void* move_cleared;               // 48: cleared before a move
    uint8_t kernel56[8];
    uint8_t flags;                    // 64: kCursorFastMove
};
static_assert(offsetof(KernelCursor, source) == 16);
static_assert(offsetof(KernelCursor, move_ref) == 32);
static_assert(offsetof(KernelCursor, move_source) == 40);
static_assert(offsetof(KernelCursor, move_cleared) == 48);
static_assert(offsetof(KernelCursor, flags) == 64);

inline constexpr uint8_t kCursorFastMove = 1;
// Offset of the source field in the record the cursor's source points to.
inline constexpr std::size_t kCursorSourceField = 32;

// Read request code and flag set in the data-set part before every read.
inline constexpr int32_t kRequestNext = 11;
inline constexpr int32_t kRequestCounted = 0x40;

}  // namespace qor::front
