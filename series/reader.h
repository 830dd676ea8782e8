// The series reader as the procedure handler sees it.
//
// NOT BUILT YET: the reader's full record, its table of 31 operations and
// its helpers come with the series reader itself. This header holds the
// fields the handler reads (the data-set part's handle, the time-ID fields,
// the BY count, the failure name) so that the handler's call order stands;
// the record grows to its full layout when the reader is built.
#pragma once

#include <cstddef>
#include <cstdint>

#include "front/pending_interval.h"
#include "front/records.h"
#include "host/host.h"

namespace qor::series {

struct ZTSInputOps;

// The data-set part: the input data set as the kernel and the record reader
// see it (656 bytes; the kernel's handle at 0).
struct ZTSDataSetPart {
    void* handle;               // 0: the kernel's data-set handle
    uint8_t rest[648];
};
static_assert(sizeof(ZTSDataSetPart) == 656);

// The reader's time-ID fields, from its ID value to its seasonality: the
// block handed to the definition writers.
struct ZTSTimeIdFields {
    double id_value;                       // ID value of the current row
    front::Name32 id_name;
    front::Label256 id_label;
    front::Name32 format_name;
    int32_t id_varnum;                     // 0 or less: none
    int32_t id_format;                     // 99 = none
    int16_t format_width;
    int16_t second_format_width;
    int32_t id_kind;                       // 1: a numeric ID variable is bound
    int32_t explicit_format;
    uint8_t datetime;                      // 1: the interval counts seconds
    char format_text[42];
    front::PendingIntervalDesc interval;   // interval of the series axis
    front::Name32 interval_name;
    char alignment;                        // B, M, E or S
    int32_t unsorted_allowed;
    double previous_time;
    double* row_times;
    int32_t row_time_capacity;
    int32_t seasonality;                   // 0 = not set
};

struct ZTSInput {
    const ZTSInputOps* operations;         // null until the factory ran
    MemPool* allocator;
    ZTSDataSetPart ds;
    ZTSTimeIdFields time_id;
    int32_t by_count;                      // number of BY variables
    int32_t* by_vars;
    front::Name32 failure_name;            // last field handed to the writers
};

// Bytes of the reader that the definition writers get a private copy of:
// from its first field up to and including the failure name.
inline constexpr std::size_t kZTSInputWriterBytes = offsetof(ZTSInput, failure_name) + sizeof(front::Name32);

// The interval specification of the reader's series interval (its
// descriptor, no custom table, the detected format and seasonality).
front::PendingIntervalSpec ZTSInIntervalSpec(const ZTSInput* reader);

}  // namespace qor::series
