/*
 * Turns the step's EVENT statements into definitions and registered data sets of one repository.
 * zevt_stmt_event sorts the statements by keyword prefix through event_statement and makes several
 * passes over the same statement list. The data statements go first and register their OUT= and
 * IN= data sets; the inputs are then bound and read before any dummy, DEF or KEY statement runs.
 * Combinations and groups come last: each creates a definition and adds members to it by name, and
 * drops that definition when a member names it.
 */
#include "events/stmt_event.h"

#include <cstring>

#include "events/current.h"
#include "events/defkey.h"
#include "events/groups.h"
#include "events/members.h"
#include "events/places.h"
#include "events/ds_io.h"
#include "events/ds_records.h"
#include "events/registered.h"
#include "events/services.h"
#include "host/calls.h"
#include "host/convert.h"
#include "host/grammar_names.h"
#include "host/messages.h"
#include "host/text.h"
#include "interval/interval.h"

namespace qor::events {

namespace slot = grammar::def_slot;
namespace flag = grammar::def_flag;
namespace data_flag = grammar::data_flag;

namespace {

// Which routine takes an EVENT statement, by the letters after EVENT.
enum class EventStatement { kNone, kData, kDummy, kDef, kKey, kCurrent, kComb, kGroup };

// The tests are on prefixes, so EVENTDATA matches EVENTDA. A keyword that begins with EVENT but
// matches none of the longer prefixes, such as EVENTDS, is kNone and is skipped.
EventStatement event_statement(const StatementNode* node) {
    if (!statement_is(node, "EVENT")) return EventStatement::kNone;
    if (statement_is(node, "EVENTDA")) return EventStatement::kData;
    if (statement_is(node, "EVENTDU")) return EventStatement::kDummy;
    if (statement_is(node, "EVENTDE")) return EventStatement::kDef;
    if (statement_is(node, "EVENTK")) return EventStatement::kKey;
    if (statement_is(node, "EVENTS")) return EventStatement::kCurrent;
    if (statement_is(node, "EVENTC")) return EventStatement::kComb;
    if (statement_is(node, "EVENTG")) return EventStatement::kGroup;
    return EventStatement::kNone;
}

// The name of item k of a name-list slot as a NUL-terminated 32-character
// field, for the store's operations.
struct Field {
    // One byte past kNameMax holds the terminator. strpadcpy blank-fills, so a 3-byte name becomes
    // those bytes, 29 blanks and a NUL.
    char text[kNameMax + 1];
    explicit Field(const StatementName& name) {
        strpadcpy(name.text, name.length, text, kNameMax);
        text[kNameMax] = '\0';
    }
};

// Compares length and bytes exactly, with no case folding and no trimming of blanks.
bool same_bytes(const StatementName& a, const EventDef* def) {
    return a.length == def->name_length && std::memcmp(a.text, def->name, static_cast<std::size_t>(a.length)) == 0;
}

// An interval group name (the interval's name and S) whose interval has no
// seasons at all (none, or one per season), whatever the series: YEARS. Custom intervals and OBS take
// their seasons from the series, SEASONAL and WEEKDAYS are the series'.
constexpr int32_t kNoSeason = 1;  // zintseas: the interval has no season
// Needs at least one letter before the trailing S, which is stripped before parsing, so YEARS
// parses YEAR. A parse failure, a custom interval or OBS gives false; otherwise zintseas decides,
// giving true for kNoSeason or a seasonality below 2.
bool interval_without_seasons(const StatementName& generic) {
    if (generic.length < 2 || generic.text[generic.length - 1] != 'S') return false;
    IntervalDesc desc{};
    if (zintparse(generic.text, generic.length - 1, &desc) != 0) return false;
    if (desc.kind == kIntCustom || desc.kind == kIntObs) return false;
    IntervalDesc season{};
    int32_t seasonality = 0;
    const int32_t status = zintseas(&desc, 0, &season, &seasonality);
    return status == kNoSeason || (status == 0 && seasonality < 2);
}

// Zero unless the slot is present with a non-null item list and a positive count, so the member
// loops skip a missing VALUES slot.
int32_t name_items(const OptionSlot& s) { return s.present != 0 && s.items != nullptr && s.count > 0 ? s.count : 0; }

}  // namespace

bool statement_is(const StatementNode* node, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    // A prefix longer than the keyword field never matches.
    return n <= sizeof node->keyword && std::memcmp(node->keyword, prefix, n) == 0;
}

const StatementNode* first_statement() {
    const ParseResults* pr = host::parse_results();
    if (pr == nullptr || pr->first == nullptr) return nullptr;
    return pr->first->next;
}

EventRepository* zevt_stmt_event(EventRepository* repository, MemPool* pool) {
    if (repository != nullptr) {
        // A given repository supplies the pool through zevt_pool_get, whose status is not checked
        // here. A new linked repository brings its own pool, which replaces the caller's.
        zevt_pool_get(&pool, repository);
    } else {
        repository = zevt_repo_new_linked(pool);
        pool = repository->pool;
    }
    const StatementNode* first = first_statement();
    auto each = [&](EventStatement which, auto&& handle) {
        for (const StatementNode* n = first; n != nullptr; n = n->next)
            if (event_statement(n) == which) handle(n);
    };

    each(EventStatement::kData, [&](const StatementNode* n) { zevt_stmt_eventdata(n, repository, pool); });
    zevtds_bind_input(repository);
    // Reads the inputs after binding, in registration order, so DEF and KEY statements run only
    // after every IN= data set has been read.
    for (EventDataSetNode* node = repository->inputs; node != nullptr; node = node->next) zevtds_read(repository, node);

    // Dummy, DEF and KEY statements share one pass, in the order written.
    for (const StatementNode* n = first; n != nullptr; n = n->next) {
        switch (event_statement(n)) {
            case EventStatement::kDummy: zevt_stmt_dummy(n, repository, pool); break;
            case EventStatement::kDef: zevt_stmt_eventdef(n, repository, pool); break;
            case EventStatement::kKey: zevt_stmt_eventkey(n, repository, pool); break;
            // The member list built for each such statement is freed at once and not kept.
            case EventStatement::kCurrent: {
                EventMember* list = nullptr;
                zevt_stmt_current_list(n, repository, &list);
                zevt_member_list_free(&list);
                break;
            }
            default: break;
        }
    }
    each(EventStatement::kComb, [&](const StatementNode* n) { zevt_stmt_comb(n, repository, pool); });
    each(EventStatement::kGroup, [&](const StatementNode* n) { zevt_stmt_group(n, repository, pool); });
    return repository;
}

// OUT= and IN= are independent, so one statement can register on both lists. A KALMARK repository
// gets the KALMARK registration, with its LIST, NODEFAULTS and default labels.
void zevt_stmt_eventdata(const StatementNode* node, EventRepository* repository, MemPool* pool) {
    if (node_flag(node, data_flag::kHasOut)) {
        if (repository->kind == kRepoKindKalmark)
            zevt_output_add(repository, node->slots, node->flags, kListDefinitionsOut, pool);
        else
            zevt_output_add2(repository, node->slots, node->flags, kListDefinitionsOut, pool);
    }
    if (node_flag(node, data_flag::kHasIn)) zevt_input_add(repository, node->slots, kListInput, pool);
}

void zevt_stmt_dummy(const StatementNode* node, EventRepository* repository, MemPool* pool) {
    if (!node_flag(node, data_flag::kHasOut)) return;
    // Set before registering, so it stays set even when no node is registered, as with a missing
    // OUT= handle.
    repository->dummy_requested = 1;
    if (repository->kind == kRepoKindKalmark)
        zevt_output_add(repository, node->slots, node->flags, kListDummyOut, pool);
    else
        zevt_output_add2(repository, node->slots, node->flags, kListDummyOut, pool);
}

int32_t zevt_stmt_comb(const StatementNode* node, EventRepository* repository, MemPool* pool) {
    const OptionSlot* s = node->slots;
    // A statement refused by refuse_blank_name makes nothing and returns 0.
    if (refuse_blank_name(node)) return 0;
    const StatementName name = statement_name(s[slot::kName], 0);
    int32_t status = 0;
    if (zevt_pool_get(&pool, repository) != kStoreOk) return kStoreNoPool;
    EventDef* def = zevt_create(repository, pool, Field(name).text, kClassComb, &status);
    if (def == nullptr) return status;
    def->statement = node;
    int32_t result = 0;
    const int32_t members = name_items(s[slot::kValues]);
    for (int32_t k = 0; k < members; ++k) {
        const StatementName member = statement_name(s[slot::kValues], k);
        // Checked before each add, so a self-reference found at a later member still drops the
        // whole definition after earlier members were added.
        if (same_bytes(member, def)) {
            host::msg_ctx<msgid::kCombContainsItself>(host::context(), Text{member.text, member.length});
            note_statement_place(node);
            zevt_unlink(repository, def, kUnlinkFree);
            return kStmtSelfReference;
        }
        result = zevt_member_add_mode(repository, &def->members, Field(member).text, kModeNoAlias);
        // An unknown member is reported and marked, and the loop goes on. result keeps only the
        // last member's status, so an unknown first member followed by a known one returns the
        // known one's status.
        if (result == kStoreNotFound) {
            char word[kDsTextWidth];
            host::msg_ctx<msgid::kMemberNotKnown>(host::context(), Text{member.text, member.length},
                                                  ds_kind_word(kalmark_named(nullptr, repository), false, word));
            note_statement_place(node);
            note_unusable_name(node, member.text, member.length);
        }
    }
    if (node_flag(node, flag::kRuleGiven)) {
        def->given.rule_given = 1;
        def->given.rule = trunc_i32(s[slot::kRule].number);
    }
    zevt_apply_label_locale(node, def);
    return result;
}

int32_t zevt_stmt_group(const StatementNode* node, EventRepository* repository, MemPool* pool) {
    const OptionSlot* s = node->slots;
    if (refuse_blank_name(node)) return 0;
    const StatementName name = statement_name(s[slot::kName], 0);
    int32_t status = 0;
    if (zevt_pool_get(&pool, repository) != kStoreOk) return kStoreNoPool;
    EventDef* def = zevt_create(repository, pool, Field(name).text, kClassComplex, &status);
    if (def == nullptr) return status;
    def->statement = node;
    const Text group{name.text, name.length};
    int32_t result = 0;
    if (node_flag(node, flag::kGroupList)) {
        const int32_t members = name_items(s[slot::kValues]);
        for (int32_t k = 0; k < members; ++k) {
            const StatementName member = statement_name(s[slot::kValues], k);
            const Text shown{member.text, member.length};
            if (same_bytes(member, def)) {
                host::msg_ctx<msgid::kGroupContainsItself>(host::context(), shown);
                note_statement_place(node);
                zevt_unlink(repository, def, kUnlinkFree);
                return kStmtSelfReference;
            }
            result = zevt_member_add_mode(repository, &def->members, Field(member).text, kModeDefault);
            // A repeated member only gets a warning. Any status other than ok, not found or
            // already listed ends the step, with that status as the return code.
            if (result == kStoreNotFound) {
                host::msg_ctx<msgid::kNameNotDefined>(host::context(), shown);
                note_statement_place(node);
                note_unusable_name(node, member.text, member.length);
            } else if (result == kMemberListed) host::msg_ctx<msgid::kGroupMemberRepeated>(host::context(), group, shown);
            else if (result != kStoreOk) host::step_exit(result, 0);
        }
    } else {
        StatementName generic{};
        if (node_flag(node, flag::kGroupName)) {
            generic = statement_name(s[slot::kValues], 0);
        } else {
            std::memset(generic.text, ' ', sizeof generic.text);
            strcpyout(def->name, def->name_length, generic.text, kNameMax);
            generic.length = def->name_length;
            host::upcase(generic.text, generic.length);
        }
        const Text shown{generic.text, generic.length};
        result = zevt_expand_group(repository, nullptr, Field(generic).text, &def->members);
        switch (result) {
            case kStoreOk: break;
            // On kGroupDeferred, an interval name with no seasons, such as YEARS, is reported, its
            // members are freed and kGroupNoSeasons is returned, while the definition stays. Any
            // other name changes the definition's class to kClassPredefComp.
            case kGroupDeferred:
                if (interval_without_seasons(generic)) {
                    host::msg_ctx<msgid::kGroupNameWithoutSeasons>(host::context(), group, shown);
                    zevt_member_list_free(&def->members);
                    result = kGroupNoSeasons;
                } else {
                    zevt_set_class(repository, def, kClassPredefComp);
                }
                break;
            case kGroupNotAGroup:
            case kGroupFailed:
                host::msg_ctx<msgid::kGroupNotKnown>(host::context(), shown);
                note_statement_place(node);
                break;
            case kGroupNoSeasons: host::msg_ctx<msgid::kGroupNameWithoutSeasons>(host::context(), group, shown); break;
            // Any status not handled above ends the step, with that status as the return code.
            default: host::step_exit(result, 0);
        }
    }
    zevt_apply_label_locale(node, def);
    return result;
}

}  // namespace qor::events
