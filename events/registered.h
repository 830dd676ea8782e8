// Registered data sets: every data set a statement names for the event
// side of a step (EVENTDATA and KALMARKDATA IN= and OUT=, EVENTDUMMY,
// KALMARKCALENDAR and KALMARKLIST OUT=, KALMARKPERIODS OUT=) and every data
// set of the EVENTDS option is a node on one of the repository's lists:
//
//   input list              EVENTDATA IN=, KALMARKDATA IN=, EVENTDS
//   definitions OUT= list   EVENTDATA OUT=, KALMARKDATA OUT=
//   dummy OUT= list         EVENTDUMMY, KALMARKCALENDAR, KALMARKLIST OUT=
//   periods OUT= list       KALMARKPERIODS OUT=
//
// New nodes are appended at the tail, zero-filled from the caller's pool,
// and their data-set part is filled from the data set's attributes. An
// output whose data set has no label gets the list's default label, written
// back to the data set.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/dataset.h"
#include "host/grammar_names.h"
#include "host/host.h"
#include "host/parse.h"

namespace qor::events {

struct EventRepository;
struct EventDataRow;
struct DsCells;

inline constexpr int32_t kLoadedByMax = 5;
inline constexpr int32_t kSummaryNameMax = 32;
// KALMARK mode of an output node: the writer drops the shape columns and
// takes its KALMARK wording.
inline constexpr int32_t kKalmarkMode = 2;

struct EventDataSetNode {
    // The data-set part the series reader also keeps: handle (null once a
    // reader dropped the data set: every operation then skips the node),
    // read request, binding cursor or output writer, attributes 11, 12, 14
    // (the label) and 81.
    HostDataSetPart part;
    int32_t kalmark_mode;            // kKalmarkMode or 0
    int32_t condense;                // CONDENSE (definitions OUT= only)
    int32_t include_predefined;      // LIST without NODEFAULTS anywhere
    int32_t list;                    // LIST: names and labels only
    int32_t summary_wanted;          // dummy OUT= with SUMMARY=
    int16_t summary_length;          // 0: the column is _SUMMARY_
    char summary_name[kSummaryNameMax];  // blank-padded
    int32_t input_bound;             // the input columns are bound
    // The repositories that have read this input, in order; a data set is
    // read at most once per repository listed. A sixth is not recorded.
    EventRepository* loaded_by[kLoadedByMax];
    EventDataSetNode* next;
    // The input row the columns are bound to (the binding repository's);
    // every reader of the node reads through it.
    EventDataRow* bound_row;
    // Numeric columns held as text or as time values of the other kind
    // (events/ds_cells.h); none when every column is as written.
    DsCells* cells;
    // A record of the input could not be read (the kernel said why): the
    // rows from there on are unknown, so the data set counts as unread.
    int32_t rows_unread;
};
static_assert(offsetof(EventDataSetNode, part) == 0, "a node begins with its data-set part");

// List numbers of the operations below.
inline constexpr int32_t kListDefinitionsOut = 1;
inline constexpr int32_t kListDummyOut = 2;
inline constexpr int32_t kListPeriodsOut = 3;
inline constexpr int32_t kListInput = 1;
inline constexpr int32_t kListInput2 = 2;

// Slots and flag bits of the data statements the operations read.
inline constexpr int32_t kSlotIn = grammar::data_slot::kIn;
inline constexpr int32_t kSlotOut = grammar::data_slot::kOut;
inline constexpr int32_t kSlotSummary = grammar::data_slot::kSummary;
inline constexpr int32_t kFlagCondense = grammar::data_flag::kCondense;
inline constexpr int32_t kFlagList = grammar::data_flag::kList;
inline constexpr int32_t kFlagNoDefaults = grammar::data_flag::kNoDefaults;

// Registers the OUT= data set (slot 2) on the definitions (1), dummy (2) or
// periods (3) OUT= list in KALMARK mode, with the statement's CONDENSE,
// LIST and NODEFAULTS (list 1) or SUMMARY= (list 2, slot 3; the caller's
// node must have that slot). Any other list, an absent slot or a null
// handle registers nothing (null). `flags` are the statement node's flag
// bytes. Ends the step with host::kRcShortage when memory runs out.
EventDataSetNode* zevt_output_add(EventRepository* repository, const OptionSlot* slots, const uint8_t* flags,
                                  int32_t list, MemPool* pool);
// The same for lists 1 and 2 without KALMARK mode: of the list-1 options
// only CONDENSE is taken; labels "Event definitions" and "Event indicators".
EventDataSetNode* zevt_output_add2(EventRepository* repository, const OptionSlot* slots, const uint8_t* flags,
                                   int32_t list, MemPool* pool);
// Registers the IN= data set (slot 1) on the input list (1) or the second
// input list (2); no label, no options.
EventDataSetNode* zevt_input_add(EventRepository* repository, const OptionSlot* slots, int32_t list, MemPool* pool);
// The same with the handle given directly.
EventDataSetNode* zevt_input_add2(EventRepository* repository, void* handle, int32_t list, MemPool* pool);

}  // namespace qor::events
