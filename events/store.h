// The definition store: every event and KALMARK definition of a step.
//
// A repository holds an ordered, doubly linked list of definitions, the
// pools they live in, an optional linked repository of KALMARK definitions,
// and the per-step fields the statement handlers, readers and writers keep.
// New records are zero-filled; fields are in the order the code that reads
// them by position expects.
//
// Names: at most 32 characters, ending at the first blank or NUL
// (zevt_namelen). A stored name keeps its case in a blank-padded field.
// Two names match when, each blank-padded to 32 and upper-cased over its
// own length, they compare equal byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "events/registered.h"
#include "host/host.h"
#include "host/parse.h"
#include "interval/interval.h"

namespace qor::events {

inline constexpr int32_t kNameMax = 32;
inline constexpr int32_t kLabelMax = 256;
inline constexpr int32_t kPoolStackSize = 20;
inline constexpr int32_t kDefaultNoteLimit = 25;
inline constexpr int32_t kRepoKindKalmark = 2;  // resolves KALMARK names itself; RULE defaults to OR

enum EventClass : int32_t {
    kClassNone = 0,
    kClassSimple = 1,
    kClassComb = 3,
    kClassPredef = 4,
    kClassComplex = 5,
    kClassPredefComp = 6,
    kClassKalmark = 7,
};

// COMPLEX and PREDEFCOMP definitions get no column of their own.
constexpr bool counts_as_indicator(int32_t cls) { return cls != kClassComplex && cls != kClassPredefComp; }

enum EventShape : int32_t {
    kShapePoint = 1,
    kShapeLs = 2,
    kShapeRamp = 3,
    kShapeTr = 4,
    kShapeTc = 5,
    kShapeLinear = 6,
    kShapeQuad = 7,
    kShapeCubic = 8,
    kShapeInverse = 9,
    kShapeLog = 10,
};

enum EventRule : int32_t {
    kRuleAdd = 1,
    kRuleMax = 2,
    kRuleMin = 3,
    kRuleMinNz = 4,
    kRuleMinMag = 5,
    kRuleMult = 6,
    kRuleAnd = 7,
    kRuleOr = 8,
};

enum EventSlope : int32_t {
    kSlopeDecay = 1,
    kSlopeGrowth = 2,
};

// The kind of a timing value: the token class it was written as.
enum TimingKind : int32_t {
    kTimingObs = token::kInt,
    kTimingDate = token::kDate,
    kTimingDatetime = token::kDatetime,
};
static_assert(kTimingObs == 4 && kTimingDate == 8 && kTimingDatetime == 10);
// A timing value's type word: its kind times 256.
inline constexpr double kTypeWordScale = 256.0;

// Status codes of the store.
inline constexpr int32_t kStoreOk = 0;
inline constexpr int32_t kStoreNoPool = 1;
inline constexpr int32_t kStoreNoRepository = 2;
inline constexpr int32_t kStoreNotFound = 3;
inline constexpr int32_t kStoreNoDefinition = 6;

// zevt_unlink modes.
inline constexpr int32_t kUnlinkFree = 7;
inline constexpr int32_t kUnlinkOnly = 8;

// The repositories a read data set records (the node's loaded-by table).
inline constexpr int32_t kLoadedBySlots = kLoadedByMax;

// Rows of the definitions data sets: their record comes with those data
// sets; the store only holds it.
struct EventDataRow;
// The name index of a repository (events/store.cpp).
struct NameIndex;

// A key name: stored upper-cased over its length.
struct EventKeyItem {
    int16_t length;
    char name[kNameMax];  // blank-padded
};
static_assert(sizeof(EventKeyItem) == 34);

struct EventMember {
    int16_t length;
    char name[kNameMax];      // blank-padded, in the case given
    int32_t required;         // required count
    int32_t second;           // second count
    char* param_text;
    double param_value;       // '.' in every call the procedures make
    int32_t param_flag;
    EventMember* next;
    MemPool* pool;            // owning pool
};

// The effective values of a definition, set when it is finalised.
struct EventShapeParams {
    uint32_t shape;           // EventShape
    double value;
    IntervalDesc pulse;       // unchanged when PULSE is not given
    int32_t before;           // BEFORE duration + 1; 0 = ALL
    int32_t after;            // AFTER duration + 1; 0 = ALL
    int32_t shift;
    double tcparm;
    int32_t rule;             // EventRule
    int32_t before_slope;     // EventSlope
    int32_t after_slope;      // EventSlope
    IntervalDesc period;      // unchanged when PERIOD is not given
};

// The options the user set: each a given flag (1 = given) and its value.
struct EventGivenOptions {
    int32_t type_given;
    int32_t type;              // EventShape
    int32_t value_given;
    double value;
    int32_t pulse_given;
    IntervalDesc pulse;
    int32_t duration_given;    // any duration given
    int32_t before_given;
    int32_t before;            // ALL = -1
    int32_t after_given;
    int32_t after;             // ALL = -1
    int32_t shift_given;
    int32_t shift;
    int32_t tcparm_given;
    double tcparm;
    int32_t slope_given;       // any slope given
    int32_t before_slope_given;
    int32_t before_slope;      // EventSlope
    int32_t after_slope_given;
    int32_t after_slope;       // EventSlope
    int32_t rule_given;
    int32_t rule;              // EventRule
    int32_t locale_given;
    int16_t locale_length;     // at most 32
    char locale[kNameMax];
    int32_t label_given;
    int32_t label_length;
    const char* label;
    int32_t period_given;
    IntervalDesc period;
};

struct EventDef {
    int64_t name_capacity;     // always 32
    int64_t name_len;          // with name_text: how the duplicate check reads the name
    const char* name_text;     // points at name
    int16_t name_length;       // with name: how lookups read the name
    char name[kNameMax];       // blank-padded, in the case given
    int16_t locale_length;
    char locale[kNameMax];     // blank-padded
    int32_t label_set;         // the effective label
    int32_t label_length;
    const char* label;
    char default_label[kLabelMax];
    int32_t cls;               // EventClass
    // Timing: one type word per value (kind * 256), one count per group.
    int32_t value_count;
    int32_t group_count;
    double* values;
    double* type_words;
    int32_t* group_sizes;
    MemPool* timing_pool;      // owns the three arrays
    // Keys: one EventCode per key name.
    int32_t key_count;
    int32_t* key_codes;
    EventKeyItem* keys;
    MemPool* key_pool;         // owns the key arrays
    // The data-set row (from 1) each key was read from, 0 for a key of the
    // definition's own row; none for a definition made otherwise.
    int64_t* key_rows;
    EventMember* members;
    EventGivenOptions given;
    EventShapeParams eff;
    EventDef* prev;
    EventDef* next;
    MemPool* pool;             // owning pool
    // Set while the definition is being evaluated: a key or member chain
    // that comes back to it is a cycle, which the evaluation reports.
    int32_t in_progress;
    // Set once the step has warned that the definition's chain of
    // definitions goes deeper than the evaluation follows (eval/chain.h).
    int32_t chain_cut_warned;
    // The definitions of the same name, in list order (the name index).
    EventDef* same_prev;
    EventDef* same_next;
    // The capacity of the timing arrays, valid while they are the blocks
    // recorded beside it (zevt_add_timing grows them geometrically).
    const double* grown_values;
    const double* grown_types;
    const int32_t* grown_groups;
    int64_t value_capacity;
    int64_t group_capacity;
    // The data set and row (from 1) a definition was read from; none for
    // a definition made by a statement.
    const EventDataSetNode* source_node;
    int64_t source_row;
    // The statement that made the definition (none for one read from a
    // data set or made by the store), for the notes that say where it is.
    const StatementNode* statement;
};

struct EventRepository {
    int32_t kind;                        // 2: kRepoKindKalmark, else 0
    // KALMARKDSOPT LOCALE=.
    int32_t dsopt_locale_given;
    int16_t dsopt_locale_length;
    char dsopt_locale[kLabelMax];
    int32_t dsopt_locale_only;           // LOCALE=(ONLY) given
    EventDef* first;
    EventDef* last;
    int32_t count;                       // definitions in the list
    int32_t indicators;                  // of classes other than COMPLEX and PREDEFCOMP
    EventRepository* linked;             // KALMARK definitions consulted for unknown names
    MemPool* pool;                       // current pool
    MemPool* pools[kPoolStackSize];
    int32_t pools_pushed;
    // Registered data sets.
    EventDataSetNode* inputs;
    EventDataSetNode* defs_out;          // definitions OUT= list
    EventDataSetNode* inputs2;
    int32_t dummy_requested;
    void* dummy_scratch[2];              // the dummy writer's scratch files
    EventDataSetNode* dummy_out;
    int32_t periods_wanted;
    EventDataSetNode* periods_out;
    // Rows and values of the writers and readers.
    EventDataRow* out_row;
    double time_value;                   // the time columns are bound to it
    double* def_values;                  // one per definition
    double* var_values;
    int32_t var_count;
    EventDataRow* in_row;
    void* reader_work;
    // Budgeted notes.
    int32_t note_limit;                  // 25 or MAXERROR=
    int32_t notes_issued;
    int32_t chain_warnings;              // warnings about chains cut off, capped alike
    void* series_cache;                  // the dummy writer's series kept between groups
    // The definitions by name (built on first use, kept by every operation
    // that links or unlinks a definition).
    NameIndex* names;
};

// ---------------------------------------------------------------------------
// Operations

// The length of a name: characters before the first NUL or blank, at most 32.
int32_t zevt_namelen(const char* text);

// True when the two names match (case and trailing blanks ignored).
bool zevt_name_match(const char* a, const char* b);

// A new repository allocated from the pool (a new pool when none), with
// the EVENTDS input data sets registered. Ends the step when memory fails.
EventRepository* zevt_repo_new(MemPool* pool);
// The same without EVENTDS, with a linked repository into which the EVENTDS
// data sets are loaded and finalised.
EventRepository* zevt_repo_new_linked(MemPool* pool);

// Makes sure *pool is set: the caller's, else the repository's current
// pool, else a new pool pushed on the repository's stack. 0 or 2.
int32_t zevt_pool_get(MemPool** pool, EventRepository* repository);

// Appends a new definition of the class. Without a repository one is made
// with zevt_repo_new_linked (the definition is its only link).
EventDef* zevt_create(EventRepository* repository, MemPool* pool, const char* name, int32_t cls, int32_t* status);

// The first definition of the name (status 0, 2 or 3).
EventDef* zevt_find(EventRepository* repository, const char* name, int32_t* status);
// The n-th definition of the name (the last when n <= 0); n comes back as
// the number of definitions of the name. An n above that number gives none
// with status 0.
EventDef* zevt_find_nth(EventRepository* repository, const char* name, int32_t* n, int32_t* status);

// A definition of the name other than `except` (the first such in list
// order), or none.
EventDef* zevt_find_other(EventRepository* repository, const char* name, const EventDef* except);
// The next listed definition of the same name as def, or none.
EventDef* zevt_next_namesake(EventRepository* repository, const EventDef* def);

// Takes a definition out of the list (its own links stay); mode 7 also
// frees it (1 when it has no owning pool).
int32_t zevt_unlink(EventRepository* repository, EventDef* def, int32_t mode);
// Frees an unlinked definition, its arrays and its members.
int32_t zevt_free(EventDef* def);
// Copies class, timing, keys, given options, label and locale of source
// into target (fresh arrays and label text from the repository's pool).
int32_t zevt_copy(EventRepository* repository, const EventDef* source, EventDef* target);
// Orders the list by name (case-insensitive, stable). Returns the number
// of comparisons plus one.
int32_t zevt_sort(EventRepository* repository);

}  // namespace qor::events
