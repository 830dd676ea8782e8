// The steps of the procedure handler and the table it calls them through.
//
// procmain calls every step of a procedure step through a ProcSteps table:
// the real table, kProcSteps, holds the functions of the front end, the
// series reader and the definition store; a test may run the handler with
// a table of its own to watch the order of calls and what each receives.
#pragma once

#include <cstdint>

#include "events/ds_io.h"
#include "events/finalize.h"
#include "events/groups.h"
#include "events/members.h"
#include "front/run_state.h"
#include "front/variant.h"
#include "host/parse.h"

namespace qor::front {

// Option driver: turns the procedure statement's node into the run state;
// ends the step itself on failure.
void procopts(RunState& state, const ProcVariant& variant);
// Reads one integer option: the slot's value when present, else the
// default, truncated toward zero. A value above 100000000 ends the step
// with host::kRcFatalOption when bit 0 of flags is set (message (773, 102)); otherwise it
// is capped (message (773, 101)) and the result is -1. Else 0.
int32_t procoptint(const OptionSlot* slot, int32_t default_value, int32_t flags, int32_t* result);
// As procoptint; a value over the cap is followed by a note naming the
// option (when given) and, when `node` tells it, where its statement is.
int32_t procoptint_named(const OptionSlot* slot, int32_t default_value, int32_t flags, int32_t* result,
                         const char* option, const StatementNode* node = nullptr);
// Input set-up: binds the ID and VAR variables and sizes the buffers; sets
// the abort flag on failure.
void procinput(RunState& state, const ProcVariant& variant);
// Sizing of the input set-up: rows a group buffer holds and the buffer
// pool's block value, from the observation count (attribute 3, else 2),
// whether the rows are limited (BY variables or attribute 35) and the bytes
// of memory available.
void input_sizing(int64_t count, bool limited, int32_t available, int64_t* rows, int64_t* block);
// Reads one BY group into the time axis; sets the abort flag when the
// group fails.
void procgroup(RunState& state, const ProcVariant& variant);
// Works out the season of the group's interval when no seasonality is set.
void procseason(RunState& state);

struct ProcSteps {
    void (*parseinit)();
    void (*setcb)();
    GrammarBlock* (*grammar)(const grammar::GrammarTables* tables);
    void (*parse)(GrammarBlock* block, int32_t zero);
    void (*opts)(RunState& state, const ProcVariant& variant);
    void (*input)(RunState& state, const ProcVariant& variant);
    int32_t (*finalize_all)(events::EventRepository* repository, MemPool* pool);
    int32_t (*sort)(events::EventRepository* repository);
    IntervalSpec* (*interval_spec)(IntervalSpec* spec, const ZTSInput* reader);
    int32_t (*expand_predefcomp)(events::EventRepository* repository, const SeriesAxis* axis, MemPool* pool);
    void (*create_outputs)(events::EventRepository* repository, const TimeIdBlock* time_id,
                           ZTSInput* reader, VarInfoList vars);
    void (*group)(RunState& state, const ProcVariant& variant);
    void (*season)(RunState& state);
    void (*dummy_write)(events::EventRepository* repository, SeriesAxis axis,
                        const TimeIdBlock* time_id, const ZTSInput* reader_copy, const eval::KeptRows* kept);
    void (*periods_write)(events::EventRepository* repository, SeriesAxis axis,
                          const TimeIdBlock* time_id);
    int32_t (*write)(events::EventRepository* repository, events::EventDataSetNode* node);
};

// The steps of the modules.
extern const ProcSteps kProcSteps;

// The handler with a given table of steps; never returns.
[[noreturn]] void procmain_with(const ProcVariant& variant, const ProcSteps& steps);

}  // namespace qor::front
