// The operations of the single-data-set reader, as its table holds them.
// Internal to the series layer: callers go through ZTSInputOps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/dataset.h"
#include "interval/axis.h"
#include "series/reader.h"

namespace qor {

int32_t ZTSInSetup(ZTSInput*);
int32_t ZTSInOpenWork(ZTSInput*);
int32_t ZTSInSetVars(ZTSInput*, int32_t, int32_t*, int32_t, ZTSInputVar*);
int32_t ZTSInSetIdVar(ZTSInput*, void**, int32_t);
void ZTSInSetMissing(ZTSInput*, int32_t, double);
void ZTSInSetStart(ZTSInput*, double, uint8_t);
void ZTSInSetEnd(ZTSInput*, double, uint8_t);
void ZTSInSetCutDate(ZTSInput*, double, uint8_t);
void ZTSInSetAlign(ZTSInput*, char);
int32_t ZTSInExtend(ZTSInput*, int32_t);
int32_t ZTSInReadRow(ZTSInput*, int32_t, double*);
int32_t ZTSInRowAddr(ZTSInput*, int32_t, double**);
int32_t ZTSInAccumVar(ZTSInput*, int32_t, int32_t, double, int32_t, int32_t);
int32_t ZTSInGetSeries(ZTSInput*, int32_t, double*);
[[noreturn]] int32_t ztsGetAccVarPtr(ZTSInput*, int32_t, double**);
int32_t ZTSInByStep(ZTSInput*);
int32_t ZTSInReadGroup(ZTSInput*);
int32_t ZTSInRelease(ZTSInput*);
int32_t ZTSInIsIdVar(ZTSInput*, void*, int32_t);
int32_t ZTSInFindVar(ZTSInput*, int32_t, void*, int32_t, int32_t);
int32_t ZTSInAddVar(ZTSInput*, int32_t, int32_t, void*, int32_t, int32_t, int32_t);
int32_t ZTSInIsByVar(ZTSInput*, void*, int32_t);
int32_t ZTSInSetNumVars(ZTSInput*, int32_t);
int32_t ZTSInSetIdFormat(ZTSInput*, const SlotFormat*);
void ZTSInSetOpt27(ZTSInput*, int32_t, uint8_t);
void ZTSInSetOpt28(ZTSInput*, int32_t, uint8_t);
int32_t ZTSInAdoptByVars(ZTSInput*, ZTSInput*, int32_t);
int32_t ZTSInMatchBy(ZTSInput*, ZTSInput*);

// Outside the table.

// Rows per block from the data set's attributes, or -1 when it cannot be
// read sequentially.
int32_t ZTSInBlockSize(ZTSInput*);
// Fills item i (owner, role, settings, variable number, name and label).
int32_t ZTSInFillVar(ZTSInput*, int32_t i, int32_t role, void* handle, int32_t var, int32_t a, int32_t b,
                     ZTSInput* owner);
// Period count of the group (negative when it cannot be worked out), with
// the first and last periods and the START and end offsets.
int32_t ZTSInComputeSpan(ZTSInput*);
// Makes the axis hold its period count: 0, 512 or 8.
int32_t ZTSInGrowAxis(ZTSInput*);
// Row n (from 1) across the items; period n of every accumulated series.
int32_t ZTSInGetColumn(ZTSInput*, int32_t n, double* destination);
int32_t ZTSInGetAccColumn(ZTSInput*, int32_t n, double* destination);
// The item's series summary and its first and last non-missing periods.
int32_t ZTSInVarSummary(ZTSInput*, ZTSInputVar* item);
// A copy of the group's axis (values from the reader's allocator): 0, or 1.
int32_t ZTSInCopyAxis(ZTSInput*, SeriesAxis* axis);
// An axis of count periods from the axis's first value: 0, or 1.
int32_t ztsbuildaxis(int64_t count, double start, const IntervalDesc* desc, MemPool* allocator, SeriesAxis* axis);
// The kernel's performance timer around a reading operation.
void ztstimerstart(uint8_t* timer, int64_t* totals);
void ztstimerstop(uint8_t* timer, int64_t* totals);
// One data-set item of a caller's context list.
struct ZtsContextItem {
    ZtsContextItem* next;     // 0: the next item, or the list's head in the context block
    uint8_t pad0[8];
    int32_t kind;             // 16: 1 the primary data set, 2 an extra one
    uint8_t pad1[4];
    HostDataSetPart part;     // 24
    int32_t takes_part;       // 680: an extra takes part when above 0
    uint8_t pad2[4];
};
static_assert(sizeof(ZtsContextItem) == 688);
static_assert(offsetof(ZtsContextItem, next) == 0);
static_assert(offsetof(ZtsContextItem, kind) == 16);
static_assert(offsetof(ZtsContextItem, part) == 24);
static_assert(offsetof(ZtsContextItem, takes_part) == 680);

// A caller's context block: the number of data sets it announces and the
// head of its circular list of items (the last links back to the head).
struct ZtsContext {
    uint8_t pad0[8];
    int32_t announced;        // 8
    uint8_t pad1[4];
    ZtsContextItem* head;     // 16
};
static_assert(sizeof(ZtsContext) == 24);
static_assert(offsetof(ZtsContext, announced) == 8);
static_assert(offsetof(ZtsContext, head) == 16);

// Installs a reader for the data sets of a caller's context list: the
// primary and the extra inputs that take part.
int32_t ZTSIOImport(ZTSInput*, void** context);


// ---------------------------------------------------------------------------
// The multi-data-set reader: its table is the 31 operations followed by the
// multi block, whose address slot 0 holds.
struct ZTSMultiBlock {
    ZTSInput* owner;        // 0: the multi reader
    int32_t member_count;   // 8: extra inputs + 1
    int32_t extra_count;    // 12
    ZTSInput* members;      // 16: member 0 reads the primary data set
};
static_assert(offsetof(ZTSMultiBlock, member_count) == 8);
static_assert(offsetof(ZTSMultiBlock, members) == 16);
struct ZTSMultiTable {
    ZTSInputOps ops;
    ZTSMultiBlock block;    // 256
};
static_assert(offsetof(ZTSMultiTable, block) == 256);
static_assert(sizeof(ZTSMultiTable) == 280);

// Gives a member without data for the group an all-missing group on the
// primary's axis: 0, 8, 16 or the axis growth's result.
int32_t ZTSMultiAlignMember(ZTSInput* primary, ZTSInput* member);
// Reads an item's series from its member aligned to the primary's axis
// (buffer of the primary's period count): 0, 16 or 0x10000.
int32_t ZTSMultiAlignSeries(ZTSInput* primary, ZTSInput* member, const ZTSInputVar* item, double* buffer);

}  // namespace qor
