/*
 * Records, for each value of a statement's value list, a type word in one list and a group count
 * in another, as the parser reports the list's tokens. A kLists step chooses the two slots. Each
 * kItem step pushes the token's type word and the current slot's count at that moment. The
 * matching kItemEnd step turns that pair into n copies of the word, n being how many values the
 * item added, and appends n to the group list. A failure waits in callback_rc and ends the step at
 * the next call.
 */
#include "events/parse_callback.h"

#include <cstring>

#include "events/store.h"
#include "host/convert.h"
#include "host/grammar_names.h"
#include "host/host.h"
#include "host/parse.h"
#include "host/return_codes.h"
#include "host/services.h"

namespace qor::events {

namespace {

// The step's parse results, hung in the run record's parse chain.
ParseResults* parse_results() {
    // The chain is followed by raw offsets: the run record's parse chain, then the pointer at
    // kRunChainR1ToR2, then the results at kRunChainResults. memcpy reads each pointer without
    // assuming alignment. A null link anywhere means no results, and the callback does nothing.
    auto* r1 = static_cast<uint8_t*>(host::g_host->run->parse_chain);
    if (r1 == nullptr) return nullptr;
    uint8_t* r2 = nullptr;
    std::memcpy(&r2, r1 + kRunChainR1ToR2, sizeof r2);
    if (r2 == nullptr) return nullptr;
    ParseResults* pr = nullptr;
    std::memcpy(&pr, r2 + kRunChainResults, sizeof pr);
    return pr;
}

void mark(OptionSlot* slot) {
    slot->present = 3;
    slot->list_mark[0] = 1;
}

// Appends a double; false (with the return code word set) when it fails.
bool append(ParseResults* pr, OptionSlot* slot, double value) {
    // host_parse_list_add gives the index of a new 8-byte item. -1 becomes a shortage code, and
    // any other negative value becomes a statement error.
    const int32_t i = host::host_parse_list_add(slot, 8);
    if (i < 0) {
        pr->callback_rc = static_cast<int16_t>(i == -1 ? host::kRcShortage : host::kRcStatementError);
        return false;
    }
    static_cast<double*>(slot->items)[i] = value;
    return true;
}

// A timing value is an integer (an observation number) or a date, time or
// datetime literal.
bool timing_class(int16_t type) {
    return type == token::kInt || type == token::kDate || type == token::kTime || type == token::kDatetime;
}

}  // namespace

int32_t zevt_parse_callback(void*, void* token_record, void* action_record) {
    ParseResults* pr = parse_results();
    if (pr == nullptr) return 0;
    // A failure left by an earlier call ends the step here, so the append that failed can simply
    // return 0.
    if (pr->callback_rc != 0) host::step_exit(pr->callback_rc, 0);
    const auto* action = static_cast<const ParseAction*>(action_record);
    if (action == nullptr || action->code != grammar::action::kCallback) return 0;
    StatementNode* node = pr->current;
    if (node == nullptr || node->slots == nullptr) return 0;
    const auto* token = static_cast<const ParseToken*>(token_record);
    OptionSlot* current = &node->slots[pr->slot];

    switch (action->args[0]) {
        case grammar::callback_step::kLists:
            // args[1] and args[2] are slot indexes of the statement node. Both pointers stay in pr
            // for the later item steps.
            pr->type_list = &node->slots[action->args[1]];
            pr->group_list = &node->slots[action->args[2]];
            break;
        case grammar::callback_step::kItem: {
            OptionSlot* types = pr->type_list;
            OptionSlot* groups = pr->group_list;
            if (types == nullptr || groups == nullptr || token == nullptr) break;
            mark(types);
            // Type and subtype share one double. Dividing by kTypeWordScale and truncating gives
            // the type back, as note_unquoted_dates does.
            const double word = static_cast<double>(token->type) * kTypeWordScale + token->subtype;
            if (!append(pr, types, word)) return 0;
            // The current slot's count before the item's values arrive; kItemEnd subtracts it to
            // find how many the item added.
            if (!append(pr, types, static_cast<double>(current->count))) return 0;
            mark(groups);
            // A token that is not a timing value still gets its pair recorded. Only callback_rc is
            // set, so the step ends at the next call.
            if (!timing_class(token->type)) pr->callback_rc = static_cast<int16_t>(host::kRcStatementError);
            break;
        }
        case grammar::callback_step::kItemEnd: {
            OptionSlot* types = pr->type_list;
            OptionSlot* groups = pr->group_list;
            if (types == nullptr || groups == nullptr || types->count < 2) break;
            const int32_t i = types->count - 2;
            auto* items = static_cast<double*>(types->items);
            const double word = items[i];
            // For example, a count of 5 at kItem and 8 now gives n 3. The pair is dropped, the
            // word is written back over its two places and appended once, and 3 goes to the group
            // list. With n 0, nothing is written and 0 is recorded.
            const int32_t n = trunc_i32(current->count - items[i + 1]);
            if (!append(pr, groups, n)) return 0;
            types->count -= 2;
            for (int32_t k = 0; k < n; ++k) {
                if (k < 2) {
                    static_cast<double*>(types->items)[i + k] = word;
                    types->count = i + k + 1;
                } else if (!append(pr, types, word)) {
                    return 0;
                }
            }
            break;
        }
        default:
            break;
    }
    return 0;
}

}  // namespace qor::events
