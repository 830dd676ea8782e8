/*
 * Finds where a definition statement sits and what name it defines, and writes the messages and
 * notes that point at it. Statements are found by walking the step's chain from first_statement
 * and comparing the name in their name slot under the store's name match; the last match wins.
 * note_unusable_name uses these lookups to explain why a name that a key, combination or group
 * statement could not use is no definition at that statement.
 */
#include "events/places.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "events/defkey.h"
#include "events/stmt_event.h"
#include "host/calls.h"
#include "host/grammar_names.h"
#include "host/messages.h"
#include "host/text.h"

namespace qor::events {

namespace {

namespace slot = grammar::def_slot;

// Every place reported here is the place of the name slot, not of the keyword.
StatementWhere where_of(const StatementNode* node) { return slot_where(node, slot::kName); }

// Only these six keywords count as defining a name. last_named skips all other statements whatever
// their name slot holds.
bool defines_names(const StatementNode* n) {
    return statement_is(n, "EVENTDE") || statement_is(n, "EVENTK") || statement_is(n, "EVENTC") ||
           statement_is(n, "EVENTG") || statement_is(n, "KALMARKDE") || statement_is(n, "KALMARKK");
}

// Both key keywords make note_unusable_name always add its note, whatever the later statement's
// order.
bool is_key(const StatementNode* n) { return statement_is(n, "EVENTK") || statement_is(n, "KALMARKK"); }
bool is_comb(const StatementNode* n) { return statement_is(n, "EVENTC"); }
bool is_group(const StatementNode* n) { return statement_is(n, "EVENTG"); }

// Names compare as the store compares them: case and trailing blanks do
// not count.
bool same_name(const StatementName& a, const char* name, int32_t length) {
    // Statement names are not NUL-terminated, so both sides are padded and terminated first. Names
    // longer than kNameMax compare on their first kNameMax characters only.
    char left[kNameMax + 1];
    char right[kNameMax + 1];
    strpadcpy(a.text, a.length, left, kNameMax);
    strpadcpy(name, length, right, kNameMax);
    left[kNameMax] = right[kNameMax] = '\0';
    return zevt_name_match(left, right);
}

// The last statement that passes the filter and defines the name.
template <typename Filter>
const StatementNode* last_named(const char* name, int32_t length, Filter&& keep) {
    const StatementNode* found = nullptr;
    // A later match overwrites found, so a name defined twice resolves to its last statement.
    // Statements without slots are skipped.
    for (const StatementNode* n = first_statement(); n != nullptr; n = n->next) {
        if (!defines_names(n) || n->slots == nullptr || !keep(n)) continue;
        if (same_name(statement_name(n->slots[slot::kName], 0), name, length)) found = n;
    }
    return found;
}

// Whether statement a comes before statement b in the step.
bool before(const StatementNode* a, const StatementNode* b) {
    // The walk runs forward from a. b found after a gives true; a equal to b, or b not ahead of a,
    // gives false.
    for (const StatementNode* n = a; n != nullptr; n = n->next)
        if (n == b) return a != b;
    return false;
}

Text defined_name(const StatementNode* node) {
    // The returned Text points into this thread_local buffer, so it outlives the call. The next
    // call on the same thread overwrites it.
    static thread_local StatementName name{};
    name = statement_name(node->slots[slot::kName], 0);
    return Text{name.text, name.length};
}

}  // namespace

void note_statement_place(const StatementNode* node) {
    if (node == nullptr || node->slots == nullptr) return;
    const StatementWhere w = where_of(node);
    // A statement without a positive line gets no note. The dropped warning below has no such
    // check.
    if (w.line <= 0) return;
    host::msg_ctx<msgid::kStatementPlace>(host::context(), statement_keyword(node), defined_name(node),
                                          int64_t{w.statement}, int64_t{w.line}, int64_t{w.column});
}

void warn_statement_dropped(const StatementNode* node) {
    if (node == nullptr || node->slots == nullptr) return;
    const StatementWhere w = where_of(node);
    host::msg_ctx<msgid::kStatementDropped>(host::context(), statement_keyword(node), defined_name(node),
                                            int64_t{w.statement}, int64_t{w.line}, int64_t{w.column});
}

void note_definition_place(const EventDef* def) {
    // A definition a statement did not make has a null statement, which note_statement_place
    // ignores.
    if (def != nullptr) note_statement_place(def->statement);
}

bool refuse_blank_name(const StatementNode* node) {
    if (node == nullptr || node->slots == nullptr) return false;
    const StatementName name = statement_name(node->slots[slot::kName], 0);
    bool blank = false;
    // A blank anywhere in the stored length counts, so 'sale a' is refused for the blank in its
    // fifth position.
    for (int32_t i = 0; i < name.length; ++i) blank = blank || name.text[i] == ' ';
    if (!blank) return false;
    const StatementWhere w = where_of(node);
    host::msg_ctx<msgid::kNameWithBlank>(host::context(), statement_keyword(node), int64_t{w.statement},
                                         int64_t{w.line}, int64_t{w.column}, Text{name.text, name.length});
    return true;
}

void note_unquoted_dates(const StatementNode* node, const EventDef* def) {
    if (node == nullptr || def == nullptr || def->values == nullptr || def->type_words == nullptr) return;
    // A value qualifies only when its type word is kTimingObs, it lies in range and it is a whole
    // number.
    const auto obs = [&](int32_t i, double low, double high) {
        const double v = def->values[i];
        return static_cast<int32_t>(def->type_words[i] / kTypeWordScale) == kTimingObs && v >= low && v <= high &&
               v == static_cast<double>(static_cast<int32_t>(v));
    };
    constexpr double kFirstYear = 1000;
    constexpr double kLastYear = 9999;
    constexpr std::array<const char*, 12> kMonths = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                     "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    for (int32_t i = 0; i + 2 < def->value_count; ++i) {
        // An unquoted ISO date parses as a year followed by two subtractions. For example,
        // 2023-09-10 gives 2023, -9 and -10, which the note shows as 2023-09-10 and 10SEP2023.
        // Only the first such triple is noted.
        if (!obs(i, kFirstYear, kLastYear) || !obs(i + 1, -12, -1) || !obs(i + 2, -31, -1)) continue;
        const auto year = static_cast<int32_t>(def->values[i]);
        const auto month = static_cast<int32_t>(-def->values[i + 1]);
        const auto day = static_cast<int32_t>(-def->values[i + 2]);
        char written[16];
        char quoted[16];
        std::snprintf(written, sizeof written, "%04d-%02d-%02d", year, month, day);
        std::snprintf(quoted, sizeof quoted, "%02d%s%04d", day, kMonths[static_cast<std::size_t>(month - 1)], year);
        const StatementWhere w = where_of(node);
        host::msg_ctx<msgid::kUnquotedDate>(
            host::context(), statement_keyword(node), defined_name(node), int64_t{w.statement}, int64_t{w.line},
            int64_t{w.column}, Text{written, static_cast<int64_t>(std::strlen(written))}, int64_t{year},
            int64_t{-month}, int64_t{-day}, Text{quoted, static_cast<int64_t>(std::strlen(quoted))});
        return;
    }
}

const StatementNode* event_statement_named(const char* name, int32_t length) {
    return last_named(name, length, [](const StatementNode* n) {
        return statement_is(n, "EVENTDE") || statement_is(n, "EVENTK") || is_comb(n) || is_group(n);
    });
}

void note_unusable_name(const StatementNode* from, const char* name, int32_t length) {
    if (from == nullptr) return;
    // Only a combination or group statement can make the name here. A statement that names itself
    // gets no note.
    const StatementNode* made = last_named(name, length, [](const StatementNode* n) { return is_comb(n) || is_group(n); });
    if (made == nullptr || made == from) return;
    const StatementWhere w = where_of(made);
    const Text shown{name, length};
    const Text keyword = statement_keyword(made);
    const auto s = int64_t{w.statement};
    const auto l = int64_t{w.line};
    const auto c = int64_t{w.column};
    // A key statement always gets the note. A combination naming a group gets it too. Two
    // statements of the same kind get it only when the one that makes the name comes later; any
    // other pair gets nothing.
    if (is_key(from)) {
        host::msg_ctx<msgid::kKeyNamesCombination>(host::context(), shown, keyword, s, l, c);
    } else if (is_comb(from) && is_group(made)) {
        host::msg_ctx<msgid::kCombNamesGroup>(host::context(), shown, keyword, s, l, c);
    } else if ((is_comb(from) && is_comb(made)) || (is_group(from) && is_group(made))) {
        if (before(from, made)) host::msg_ctx<msgid::kNamesLaterStatement>(host::context(), shown, keyword, s, l, c);
    }
}

}  // namespace qor::events
