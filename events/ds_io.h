// Definitions data sets: writing the step's definitions (EVENTDATA OUT=,
// KALMARKDATA OUT=), reading them back (EVENTDATA IN=) and loading KALMARK
// definitions from them (KALMARKDATA IN=, the EVENTDS option).
//
// The format (columns, row record, keywords) is events/ds_format.h; the
// expansion of a row's timing columns is events/ds_timing.h.
#pragma once

#include <cstdint>

#include "events/store.h"
#include "host/messages.h"

namespace qor::events {

// Defines the columns of one definitions OUT= data set (CONDENSE, LIST and
// KALMARK mode leave some out) and stores the writer in the node. Called
// once per node before the first BY group.
void zevtds_define_columns(EventRepository* repository, EventDataSetNode* node);

// zevtds_define_columns for every node of the definitions OUT= list that
// has a data set.
void zevtds_define_all(EventRepository* repository);

// The columns CONDENSE drops from a definitions OUT= data set (flags[c] = 1
// for column c of the 25, in the order of the format): every column but
// _NAME_ unless some definition of the repository needs it. The node's
// KALMARK mode enters only the rule of _RULE_; the five columns KALMARK mode
// always drops are not marked here.
void zevtds_condense_flags(const EventRepository* repository, const EventDataSetNode* node, int32_t* flags);

// Writes the rows of every definition of the finalised repository into the
// node's data set (under LIST, the built-in holidays first). Called once per
// definitions OUT= node after the last BY group. Returns 0.
int32_t zevtds_write(EventRepository* repository, EventDataSetNode* node);

// Binds the columns of every input data set of the repository that is not
// bound yet to the repository's input row; a data set without _NAME_ is
// closed and dropped from its node. Returns 0.
int32_t zevtds_bind_input(EventRepository* repository);
// The same operation under a second name.
int32_t zevtds_bind_input_holder(EventRepository* repository);

// A key of `definition` names `target`, which `resolving` (the KALMARK
// definitions) does not hold: the definition is dropped, with a warning.
// When a definitions data set of `resolving` could not be read, the
// warning names it, as the target may be one of its rows; otherwise it
// says that no KALMARK of that name is defined.
void zevtds_reference_missing(const EventRepository* resolving, Text definition, const char* target);
// The first definitions data set of `repository` (null or not) that could
// not be read: not opened, without a _NAME_ column, or with a record that
// did not read. Null when there is none.
const EventDataSetNode* zevtds_unread_input(const EventRepository* repository);

// Reads one bound input data set into the repository (SIMPLE, PREDEF and
// PREDEFCOMP rows first, then COMB, then COMPLEX), at most once per
// repository.
void zevtds_read(EventRepository* repository, EventDataSetNode* node);

// Loads the KALMARK rows (class KALMARK or blank) of one bound input data
// set into the repository, at most once per repository. Returns 0.
int32_t zevtds_kalmark_load(EventRepository* repository, EventDataSetNode* node);

}  // namespace qor::events
