/*
 * Turns the step's KALMARK statements into definitions and registered data sets, using the same
 * passes as the EVENT handler plus two steps. A KALMARKDSOPT pass runs first and sets the
 * repository's data-set locale and only flag, ahead of the data statements and the loading of
 * their inputs. Periods statements register the periods output, and the DEF and KEY statements go
 * to KALMARK routines, while dummy, combination and group statements share the EVENT routines.
 */
#include "events/stmt_kalmark.h"

#include <cstring>

#include "events/current.h"
#include "events/defkey.h"
#include "events/eventds.h"
#include "events/members.h"
#include "events/ds_io.h"
#include "events/registered.h"
#include "events/stmt_event.h"
#include "host/grammar_names.h"
#include "host/messages.h"
#include "host/text.h"

namespace qor::events {

namespace data_flag = grammar::data_flag;

namespace {

// Which routine takes a KALMARK statement, by the letters after KALMARK.
enum class KalmarkStatement { kNone, kDsOpt, kData, kDef, kDummy, kPeriods, kKey, kCurrent, kComb, kGroup };

// KALMARKCA and KALMARKLI both map to the dummy routine. CA and CO need three letters after
// KALMARK to tell KALMARKCALENDAR from KALMARKCOMB.
KalmarkStatement kalmark_statement(const StatementNode* node) {
    if (!statement_is(node, "KALMARK")) return KalmarkStatement::kNone;
    if (statement_is(node, "KALMARKDS")) return KalmarkStatement::kDsOpt;
    if (statement_is(node, "KALMARKDA")) return KalmarkStatement::kData;
    if (statement_is(node, "KALMARKDE")) return KalmarkStatement::kDef;
    if (statement_is(node, "KALMARKCA") || statement_is(node, "KALMARKLI")) return KalmarkStatement::kDummy;
    if (statement_is(node, "KALMARKP")) return KalmarkStatement::kPeriods;
    if (statement_is(node, "KALMARKK")) return KalmarkStatement::kKey;
    if (statement_is(node, "KALMARKS")) return KalmarkStatement::kCurrent;
    if (statement_is(node, "KALMARKCO")) return KalmarkStatement::kComb;
    if (statement_is(node, "KALMARKG")) return KalmarkStatement::kGroup;
    return KalmarkStatement::kNone;
}

// A KALMARKDSOPT locale longer than this is cut, as statement locales are,
// so that the two can match.
constexpr int32_t kDsoptLocaleMax = kNameMax;
constexpr char kLocaleOption[] = "locale";

}  // namespace

EventRepository* zevt_stmt_kalmark(EventRepository* repository, MemPool* pool) {
    if (repository != nullptr) {
        zevt_pool_get(&pool, repository);
        // A given repository whose count is 0 first gets zevt_eventds_add with no data set.
        if (repository->count == 0) zevt_eventds_add(repository, pool, nullptr);
    } else {
        repository = zevt_repo_new(pool);
        pool = repository->pool;
    }
    // Set on a given repository too, and before any statement runs, because zevt_stmt_dummy picks
    // its registration by this kind.
    repository->kind = kRepoKindKalmark;
    const StatementNode* first = first_statement();
    auto each = [&](KalmarkStatement which, auto&& handle) {
        for (const StatementNode* n = first; n != nullptr; n = n->next)
            if (kalmark_statement(n) == which) handle(n);
    };

    each(KalmarkStatement::kDsOpt, [&](const StatementNode* n) { zevt_stmt_kalmarkdsopt(n, repository); });
    each(KalmarkStatement::kData, [&](const StatementNode* n) { zevt_stmt_kalmarkdata(n, repository, pool); });
    zevtds_bind_input(repository);
    // Inputs are loaded by zevtds_kalmark_load, not zevtds_read, in registration order and before
    // any definition statement.
    for (EventDataSetNode* node = repository->inputs; node != nullptr; node = node->next)
        zevtds_kalmark_load(repository, node);

    for (const StatementNode* n = first; n != nullptr; n = n->next) {
        switch (kalmark_statement(n)) {
            case KalmarkStatement::kDef: zevt_stmt_kalmarkdef(n, repository, pool); break;
            case KalmarkStatement::kDummy: zevt_stmt_dummy(n, repository, pool); break;
            case KalmarkStatement::kPeriods: zevt_stmt_kalmarkperiods(n, repository, pool); break;
            case KalmarkStatement::kKey: zevt_stmt_kalmarkkey(n, repository, pool); break;
            case KalmarkStatement::kCurrent: {
                EventMember* list = nullptr;
                zevt_stmt_current_list(n, repository, &list);
                zevt_member_list_free(&list);
                break;
            }
            default: break;
        }
    }
    each(KalmarkStatement::kComb, [&](const StatementNode* n) { zevt_stmt_comb(n, repository, pool); });
    each(KalmarkStatement::kGroup, [&](const StatementNode* n) { zevt_stmt_group(n, repository, pool); });
    return repository;
}

void zevt_stmt_kalmarkdsopt(const StatementNode* node, EventRepository* repository) {
    const OptionSlot& locale = node->slots[grammar::dsopt_slot::kLocale];
    const auto* text = static_cast<const char*>(locale.items);
    if (locale.present != 0 && text != nullptr && locale.count > 0) {
        int32_t length = locale.count;
        // A locale over kNameMax bytes is reported with its option word, full value and cut value,
        // then cut, so 40 bytes keep the first 32.
        if (length > kDsoptLocaleMax) {
            host::msg_ctx<msgid::kOptionValueCut>(host::context(), Text{kLocaleOption, 6}, Text{text, length},
                                                 Text{text, kDsoptLocaleMax});
            length = kDsoptLocaleMax;
        }
        repository->dsopt_locale_given = 1;
        repository->dsopt_locale_length = static_cast<int16_t>(length);
        // Copied blank-padded into a kLabelMax field, while dsopt_locale_length keeps the real
        // length.
        strpadcpy(text, length, repository->dsopt_locale, kLabelMax);
    }
    // Every KALMARKDSOPT statement sets this, with or without LOCALE=. The last statement's ONLY
    // wins, while the locale comes from the last statement that gave one.
    repository->dsopt_locale_only = node_flag(node, grammar::dsopt_flag::kOnly) ? 1 : 0;
}

// Always the KALMARK registration, unlike EVENTDATA, which chooses by the repository kind.
void zevt_stmt_kalmarkdata(const StatementNode* node, EventRepository* repository, MemPool* pool) {
    if (node_flag(node, data_flag::kHasOut))
        zevt_output_add(repository, node->slots, node->flags, kListDefinitionsOut, pool);
    if (node_flag(node, data_flag::kHasIn)) zevt_input_add(repository, node->slots, kListInput, pool);
}

void zevt_stmt_kalmarkperiods(const StatementNode* node, EventRepository* repository, MemPool* pool) {
    if (!node_flag(node, data_flag::kHasOut)) return;
    // Set even when the registration below returns null.
    repository->periods_wanted = 1;
    zevt_output_add(repository, node->slots, node->flags, kListPeriodsOut, pool);
}

}  // namespace qor::events
