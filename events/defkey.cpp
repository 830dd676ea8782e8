/*
 * Turns the four definition statements into repository entries. EVENTDEF and KALMARKDEF go through
 * stmt_def: after the locale and list checks it creates a definition, copies its timing values,
 * type words and group sizes into the pool, and copies and classifies its keys. A definition left
 * with neither values nor keys is unlinked again. EVENTKEY and KALMARKKEY go through stmt_key,
 * which builds a predefined definition, copies an existing one under the key's name, or reuses the
 * target itself. Both paths end in zevt_apply_options, which records every option the statement
 * gave, with label and locale last.
 */
#include "events/defkey.h"

#include "events/ds_io.h"
#include "events/places.h"
#include "events/stmt_event.h"

#include <cstring>

#include "events/codes.h"
#include "events/eventds.h"
#include "events/members.h"
#include "events/places.h"
#include "events/predefined.h"
#include "events/services.h"
#include "host/convert.h"
#include "host/grammar_names.h"
#include "host/messages.h"
#include "host/text.h"
#include "host/vocabulary.h"
#include "interval/interval.h"

namespace qor::events {

namespace slot = grammar::def_slot;
namespace flag = grammar::def_flag;

namespace {

constexpr int32_t kLocaleMax = kNameMax;
constexpr char kLabelOption[] = "label";
constexpr char kLocaleOption[] = "locale";

bool present(const OptionSlot& s) { return s.present != 0; }

// A KALMARK statement is used only when its LOCALE= is that of KALMARKDSOPT.
bool locale_differs(const OptionSlot& locale, EventRepository* repository) {
    // Only kLocaleOther counts as a difference; every other match result keeps the statement.
    EventLocale given{};
    return zevt_locale_match(&locale, &given, repository) == kLocaleOther;
}

// The doubles of a numeric-list slot and their count (0 when absent).
struct NumberList {
    const double* items = nullptr;
    int32_t count = 0;
};
// An empty result for an absent or empty slot, so loops over count run zero times.
NumberList numbers(const OptionSlot& s) {
    if (!present(s) || s.items == nullptr || s.count <= 0) return {};
    return {static_cast<const double*>(s.items), s.count};
}

int32_t name_count(const OptionSlot& s) { return present(s) && s.items != nullptr && s.count > 0 ? s.count : 0; }

// The kind of a type word (its value divided by 256, truncated).
int32_t kind_of(double type_word) { return trunc_i32(type_word / kTypeWordScale); }

// The letter of a value kind for the two-value interval guess; 0 for a
// kind without one (times of day are taken as having no interval).
char guess_letter(int32_t kind) {
    switch (kind) {
        case kTimingObs: return 'o';
        case kTimingDate: return 'd';
        case kTimingDatetime: return 's';
        default: return 0;
    }
}

bool interval_found(const IntervalDesc& d) { return d.kind != 0; }

// Whether the first of the t values from k is off the grid of the rest.
bool first_value_off_grid(const double* v, int32_t t, int32_t kind) {
    IntervalDesc found{};
    // If the whole group already has an interval, and zintget_array does not report gaps, the
    // first value is taken as on the grid.
    const int32_t whole = zintget_array(v, t, &found, nullptr);
    if (interval_found(found) && whole != kDetectGaps) return false;
    IntervalDesc rest{};
    // With three values the rest is only a pair, so its interval is guessed from the two values
    // with the kind's letter; a kind without a letter keeps its first value.
    if (t == 3) {
        const char letter = guess_letter(kind);
        if (letter == 0) return false;
        zintget2(v[1], v[2], &letter, &rest, nullptr);
        return interval_found(rest);
    }
    // Four or more values: if the rest has an interval of its own, the first value is what broke
    // the grid.
    zintget_array(v + 1, t - 1, &rest, nullptr);
    return interval_found(rest);
}

// The parser's three timing lists, checked before they are indexed: the
// group sizes are whole, not negative and add up to the number of values,
// every value has its type word and every code-19 key its name.
bool lists_agree(const StatementNode* node) {
    const OptionSlot* s = node->slots;
    const NumberList values = numbers(s[slot::kValues]);
    const NumberList types = numbers(s[slot::kTimingTypes]);
    const NumberList groups = numbers(s[slot::kTimingGroups]);
    if (values.count > 0) {
        // Type words may outnumber values, but never the reverse, because every value needs one.
        if (types.count < values.count) return false;
        int64_t sum = 0;
        for (int32_t g = 0; g < groups.count; ++g) {
            ConvertStatus st = ConvertStatus::kOk;
            const int32_t size = trunc_i32(groups.items[g], &st);
            // Sizes of 2.5, -1 or out of int32 range fail the check.
            if (st != ConvertStatus::kOk || size < 0 || static_cast<double>(size) != groups.items[g]) return false;
            sum += size;
        }
        // For example, groups 3 and 2 need exactly 5 values. When there are no values, the groups
        // are not checked.
        if (sum != values.count) return false;
    }
    const NumberList codes = numbers(s[slot::kKeys]);
    int32_t references = 0;
    for (int32_t i = 0; i < codes.count; ++i)
        if (codes.items[i] == kCodeReference) ++references;
    // Each code-19 key uses the next name in order; spare names are allowed.
    return references <= name_count(s[slot::kKeyNames]);
}

// Copies the timing lists into the definition and drops the first value of
// every group whose first value is off the grid of the rest.
void copy_timing(const StatementNode* node, EventDef* def, MemPool* pool) {
    const OptionSlot* s = node->slots;
    const NumberList values = numbers(s[slot::kValues]);
    if (values.count <= 0) return;
    const NumberList types = numbers(s[slot::kTimingTypes]);
    const NumberList groups = numbers(s[slot::kTimingGroups]);
    const int64_t n = values.count;
    auto* v = static_cast<double*>(pool_alloc(pool, n * static_cast<int64_t>(sizeof(double)), kAllocRecord));
    auto* w = static_cast<double*>(pool_alloc(pool, n * static_cast<int64_t>(sizeof(double)), kAllocRecord));
    // At least one element, so the group array is allocated even when no groups were given.
    const int64_t gcount = groups.count > 0 ? groups.count : 1;
    auto* g = static_cast<int32_t*>(pool_alloc(pool, gcount * static_cast<int64_t>(sizeof(int32_t)), kAllocRecord));
    require(v);
    require(w);
    require(g);
    std::memcpy(v, values.items, static_cast<std::size_t>(n) * sizeof(double));
    std::memcpy(w, types.items, static_cast<std::size_t>(n) * sizeof(double));
    for (int32_t i = 0; i < groups.count; ++i) g[i] = trunc_i32(groups.items[i]);
    def->values = v;
    def->type_words = w;
    def->group_sizes = g;
    def->group_count = groups.count;
    // The copies belong to the definition through timing_pool.
    def->timing_pool = pool;

    // k is the first value of the current group. A drop shifts the later values and types left by
    // one and shrinks the group, so k moves by the new size. Example: groups 3 and 2 over a, b, c,
    // d, e with a off the grid become b, c, d, e with groups 2 and 2. Groups of fewer than three
    // values are kept as they are.
    int32_t count = values.count;
    int32_t k = 0;
    for (int32_t i = 0; i < def->group_count && k < count; ++i) {
        const int32_t t = g[i];
        // The kind comes from the type word of the group's first value.
        if (t >= 3 && first_value_off_grid(v + k, t, kind_of(w[k]))) {
            const auto after = static_cast<std::size_t>(count - k - 1);
            std::memmove(v + k, v + k + 1, after * sizeof(double));
            std::memmove(w + k, w + k + 1, after * sizeof(double));
            --count;
            --g[i];
        }
        k += g[i];
    }
    // value_count is the count after the drops; the arrays keep their first allocation.
    def->value_count = count;
}

// The key names of slot 15 (codes) and 16 (names of code 19), upper-cased.
// A code-19 name that the vocabulary knows (a holiday without a keyword of
// its own, a seasonal dummy written with an underscore, an nth weekday or
// an outlier name) takes that name's code; any other stays a reference.
void copy_keys(const StatementNode* node, EventDef* def, MemPool* pool) {
    const OptionSlot* s = node->slots;
    const NumberList codes = numbers(s[slot::kKeys]);
    if (codes.count <= 0) return;
    const int64_t n = codes.count;
    auto* items = static_cast<EventKeyItem*>(pool_alloc(pool, n * static_cast<int64_t>(sizeof(EventKeyItem)), kAllocRecord));
    auto* key_codes = static_cast<int32_t*>(pool_alloc(pool, n * static_cast<int64_t>(sizeof(int32_t)), kAllocRecord));
    require(items);
    require(key_codes);
    def->keys = items;
    def->key_codes = key_codes;
    def->key_count = codes.count;
    def->key_pool = pool;
    // next_name advances only on code-19 keys, which pairs names with references in order;
    // lists_agree has made sure there are enough.
    int32_t next_name = 0;
    for (int32_t i = 0; i < codes.count; ++i) {
        int32_t code = trunc_i32(codes.items[i]);
        EventKeyItem& item = items[i];
        if (code == kCodeReference) {
            const StatementName name = statement_name(s[slot::kKeyNames], next_name++);
            item.length = static_cast<int16_t>(name.length);
            strpadcpy(name.text, name.length, item.name, kNameMax);
        } else {
            const char* text = nullptr;
            int32_t length = 0;
            // Other codes take the vocabulary's message text for that code as their name, cut to
            // kNameMax; a missing text gives an empty name.
            host::host_msg_text(vocab::kSet, code, &text, &length);
            if (text == nullptr || length < 0) length = 0;
            length = imin(length, kNameMax);
            item.length = static_cast<int16_t>(length);
            strpadcpy(text, length, item.name, kNameMax);
        }
        // Both paths are upper-cased before classification, so zevt_name_code sees the same case
        // either way.
        host::upcase(item.name, item.length);
        if (code == kCodeReference) {
            const int32_t known = zevt_name_code(&item, nullptr);
            // A name that is no predefined form keeps code 19.
            if (known != kCodeNone) code = known;
        }
        key_codes[i] = code;
    }
}

// The DEF statements: class SIMPLE (EVENTDEF) or KALMARK (KALMARKDEF).
void stmt_def(const StatementNode* node, EventRepository* repository, MemPool* pool, bool kalmark) {
    const OptionSlot* s = node->slots;
    // A KALMARK statement with another locale is dropped without a message.
    if (kalmark && locale_differs(s[slot::kLocale], repository)) return;
    if (refuse_blank_name(node)) return;
    const StatementName name = statement_name(s[slot::kName], 0);
    // Inconsistent lists are reported with the keyword and name, and nothing is created.
    if (!lists_agree(node)) {
        host::msg_ctx<msgid::kTimingListsInconsistent>(host::context(), statement_keyword(node),
                                                       Text{name.text, name.length});
        return;
    }
    int32_t status = 0;
    // The pool passed in is replaced by the repository's pool.
    if (zevt_pool_get(&pool, repository) != kStoreOk) return;
    EventDef* def = zevt_create(repository, pool, name.text, kalmark ? kClassKalmark : kClassSimple, &status);
    if (def == nullptr) return;
    // The definition keeps the statement node.
    def->statement = node;
    copy_timing(node, def, pool);
    copy_keys(node, def, pool);
    note_unquoted_dates(node, def);
    // Neither values nor keys: it is reported, then unlinked with its storage freed, so it is
    // never looked up.
    if (def->value_count <= 0 && def->key_count <= 0) {
        if (kalmark) host::msg_ctx<msgid::kKalmarkWithoutTiming>(host::context(), Text{name.text, name.length});
        else host::msg_ctx<msgid::kEventWithoutTiming>(host::context(), Text{name.text, name.length});
        zevt_unlink(repository, def, kUnlinkFree);
        return;
    }
    zevt_apply_options(node, def);
}

// Copies the member nodes of a PREDEF or PREDEFCOMP definition as they
// stand (they were resolved when they joined the source's list).
void copy_members(EventRepository* repository, const EventDef* source, EventDef* target) {
    MemPool* pool = nullptr;
    if (zevt_pool_get(&pool, repository) != kStoreOk) return;
    // The copies are appended after any members the target already has, in source order.
    EventMember** tail = &target->members;
    while (*tail != nullptr) tail = &(*tail)->next;
    for (const EventMember* m = source->members; m != nullptr; m = m->next) {
        auto* copy = static_cast<EventMember*>(alloc(pool, sizeof(EventMember)));
        require(copy);
        *copy = *m;
        copy->next = nullptr;
        copy->pool = pool;
        *tail = copy;
        tail = &copy->next;
    }
}

// A KALMARK draws timing values and keys, not members: a predefined
// definition that names its holiday through a member (WEASTER: EASTER with
// the days before it) becomes a KALMARK keyed by that holiday, with the
// options it was given, so that it marks what EVENTKEY of the name marks and
// is written and read back as any KALMARK.
void key_by_member(EventRepository* repository, EventDef* e) {
    // Only a PREDEF with members and no keys yet is changed.
    if (e->cls != kClassPredef || e->members == nullptr || e->key_count > 0) return;
    const EventMember* m = e->members;
    // The member name's first character is skipped; the rest, up to kNameMax, is the holiday name,
    // so a one-character name gives none.
    if (m->length < 2) return;
    EventKeyItem holiday{};
    holiday.length = static_cast<int16_t>(imin(m->length - 1, kNameMax));
    strpadcpy(m->name + 1, holiday.length, holiday.name, kNameMax);
    host::upcase(holiday.name, holiday.length);
    const int32_t code = zevt_name_code(&holiday, nullptr);
    // No predefined name, a reference, or a code above kCodeCustomBase leaves the definition as it
    // was.
    if (code == kCodeNone || code == kCodeReference || code > kCodeCustomBase) return;
    MemPool* pool = nullptr;
    if (zevt_pool_get(&pool, repository) != kStoreOk) return;
    auto* items = static_cast<EventKeyItem*>(pool_alloc(pool, static_cast<int64_t>(sizeof(EventKeyItem)), kAllocRecord));
    auto* codes = static_cast<int32_t*>(pool_alloc(pool, static_cast<int64_t>(sizeof(int32_t)), kAllocRecord));
    require(items);
    require(codes);
    items[0] = holiday;
    codes[0] = code;
    e->keys = items;
    e->key_codes = codes;
    e->key_count = 1;
    e->key_pool = pool;
    // The members are freed once the key takes their place.
    zevt_member_list_free(&e->members);
}

// The KEY statements.
void stmt_key(const StatementNode* node, EventRepository* repository, bool kalmark) {
    const OptionSlot* s = node->slots;
    if (kalmark && locale_differs(s[slot::kLocale], repository)) return;
    if (refuse_blank_name(node)) return;
    const StatementName key = statement_name(s[slot::kName], 0);
    // Without a target, the key's own name, upper-cased, is the target.
    const bool target_given = name_count(s[slot::kValues]) > 0;
    StatementName target{};
    if (target_given) {
        target = statement_name(s[slot::kValues], 0);
    } else {
        strcpyout(key.text, key.length, target.text, kNameMax);
        target.length = key.length;
        host::upcase(target.text, target.length);
    }
    // Blank-padded, NUL-terminated copies for the lookup and create calls.
    char key_name[kNameMax + 1];
    char target_name[kNameMax + 1];
    strpadcpy(key.text, key.length, key_name, kNameMax);
    strpadcpy(target.text, target.length, target_name, kNameMax);
    key_name[kNameMax] = '\0';
    target_name[kNameMax] = '\0';

    // The definition of the target that finalising keeps: the last one.
    int32_t n = 0;
    int32_t status = 0;
    EventDef* d = zevt_find_nth(repository, target_name, &n, &status);
    EventDef* e = nullptr;
    // A missing target, or a COMB or COMPLEX one, goes to the predefined table.
    if (d == nullptr || d->cls == kClassComb || d->cls == kClassComplex) {
        uint32_t made = kPredefUnknown;
        e = zevt_predefined(repository, kalmark ? nullptr : repository->linked, key_name, target_name, &made);
        if (made == kPredefUnknown) {
            // The statement makes nothing: a warning either way, with its
            // place. An event's target may be a row of a KALMARK data set
            // that could not be read: the warning then names that data set.
            if (kalmark || zevtds_unread_input(repository->linked) != nullptr) {
                zevtds_reference_missing(kalmark ? repository : repository->linked, Text{key.text, key.length},
                                         target_name);
                note_statement_place(node);
            } else {
                host::msg_ctx<msgid::kNameNotDefined>(host::context(), Text{target.text, target.length});
                warn_statement_dropped(node);
            }
            note_unusable_name(node, target.text, target.length);
            return;
        }
        // An outcome other than made or unknown ends the step with that code.
        if (made != kPredefMade) host::step_exit(static_cast<int32_t>(made), 0);
        if (e == nullptr) return;
        // The KALMARK conversion runs before the class change, and zevt_set_class keeps the
        // indicator count right.
        if (kalmark) {
            key_by_member(repository, e);
            zevt_set_class(repository, e, kClassKalmark);
        }
    } else if (key.length != target.length ||
               std::memcmp(key.text, target.text, static_cast<std::size_t>(key.length)) != 0) {
        // Key and target differ: a new definition under the key's name takes a copy of the target,
        // and PREDEF and PREDEFCOMP members are copied as well.
        e = zevt_create(repository, nullptr, key_name, kalmark ? kClassKalmark : kClassNone, &status);
        if (e == nullptr || status != kStoreOk) return;
        zevt_copy(repository, d, e);
        if (d->cls == kClassPredef || d->cls == kClassPredefComp) copy_members(repository, d, e);
        if (kalmark) {
            key_by_member(repository, e);
            zevt_set_class(repository, e, kClassKalmark);
        }
    } else {
        // Key equals target: the target itself takes the options. With an explicit target whose
        // stored name differs from the key text, the key text is written over the start of the
        // stored name.
        e = d;
        if (target_given && strpadcmp(d->name, kNameMax, key.text, key.length) != 0) {
            std::memcpy(d->name, key.text, static_cast<std::size_t>(key.length));
        }
    }
    e->statement = node;
    zevt_apply_options(node, e);
}

const IntervalDesc* interval_of(const OptionSlot& s) { return static_cast<const IntervalDesc*>(s.pointer); }

}  // namespace

StatementName statement_name(const OptionSlot& slot, int32_t k) {
    StatementName out{};
    std::memset(out.text, ' ', sizeof out.text);
    // An absent item gives an all-blank name.
    if (k < 0 || k >= name_count(slot)) return out;
    const char* text = nullptr;
    int32_t length = 0;
    if (strlistget(static_cast<const NameBlock*>(slot.items), k, &text, &length) != 0) return out;
    strpadcpy(text, length, out.text, kNameMax);
    out.length = strjustlen(out.text, kNameMax, 'l');
    return out;
}

Text statement_keyword(const StatementNode* node) {
    return Text{node->keyword, static_cast<int64_t>(strtrimlen(node->keyword, sizeof node->keyword))};
}

void zevt_set_class(EventRepository* repository, EventDef* def, int32_t cls) {
    // The count changes only across the boundary: from a class that counts to one that does not,
    // it loses 1; between two that count, it is unchanged.
    if (counts_as_indicator(def->cls) != counts_as_indicator(cls)) repository->indicators += counts_as_indicator(cls) ? 1 : -1;
    def->cls = cls;
}

void zevt_stmt_eventdef(const StatementNode* node, EventRepository* repository, MemPool* pool) {
    stmt_def(node, repository, pool, false);
}
void zevt_stmt_kalmarkdef(const StatementNode* node, EventRepository* repository, MemPool* pool) {
    stmt_def(node, repository, pool, true);
}
void zevt_stmt_eventkey(const StatementNode* node, EventRepository* repository, MemPool*) {
    stmt_key(node, repository, false);
}
void zevt_stmt_kalmarkkey(const StatementNode* node, EventRepository* repository, MemPool*) {
    stmt_key(node, repository, true);
}

void zevt_apply_options(const StatementNode* node, EventDef* def) {
    const OptionSlot* s = node->slots;
    EventGivenOptions& g = def->given;
    // Type and rule are taken only under their given flags; value, TCPARM and shift are taken
    // whenever their slot is present.
    if (node_flag(node, flag::kTypeGiven)) {
        g.type_given = 1;
        g.type = trunc_i32(s[slot::kType].number);
    }
    if (present(s[slot::kValue])) {
        g.value_given = 1;
        g.value = s[slot::kValue].number;
    }
    if (present(s[slot::kTcParm])) {
        g.tcparm_given = 1;
        g.tcparm = s[slot::kTcParm].number;
    }
    // Slope and duration before the event need the before flag. Either one also sets the shared
    // slope_given or duration_given.
    if (node_flag(node, flag::kBeforeGiven)) {
        if (present(s[slot::kBeforeSlope])) {
            g.slope_given = 1;
            g.before_slope_given = 1;
            g.before_slope = trunc_i32(s[slot::kBeforeSlope].number);
        }
        if (present(s[slot::kBeforeDuration])) {
            g.duration_given = 1;
            g.before_given = 1;
            g.before = trunc_i32(s[slot::kBeforeDuration].number);
        }
    }
    if (node_flag(node, flag::kAfterGiven)) {
        if (present(s[slot::kAfterSlope])) {
            g.slope_given = 1;
            g.after_slope_given = 1;
            g.after_slope = trunc_i32(s[slot::kAfterSlope].number);
        }
        if (present(s[slot::kAfterDuration])) {
            g.duration_given = 1;
            g.after_given = 1;
            g.after = trunc_i32(s[slot::kAfterDuration].number);
        }
    }
    if (present(s[slot::kShift])) {
        g.shift_given = 1;
        g.shift = trunc_i32(s[slot::kShift].number);
    }
    if (node_flag(node, flag::kRuleGiven)) {
        g.rule_given = 1;
        g.rule = trunc_i32(s[slot::kRule].number);
    }
    // Pulse and period need a parsed interval behind the slot pointer; it is copied into the
    // definition by value.
    if (present(s[slot::kPulse]) && interval_of(s[slot::kPulse]) != nullptr) {
        g.pulse_given = 1;
        g.pulse = *interval_of(s[slot::kPulse]);
    }
    if (present(s[slot::kPeriod]) && interval_of(s[slot::kPeriod]) != nullptr) {
        g.period_given = 1;
        g.period = *interval_of(s[slot::kPeriod]);
    }
    zevt_apply_label_locale(node, def);
}

void zevt_apply_label_locale(const StatementNode* node, EventDef* def) {
    const OptionSlot* s = node->slots;
    EventGivenOptions& g = def->given;
    if (const OptionSlot& label = s[slot::kLabel]; present(label)) {
        // The label points into the slot's text rather than a copy. Over kLabelMax it is noted
        // with its full and cut text, and its length is cut.
        const auto* text = static_cast<const char*>(label.items);
        const int32_t length = text != nullptr ? imax(label.count, 0) : 0;
        g.label_given = 1;
        g.label = text;
        g.label_length = length;
        if (length > kLabelMax) {
            host::msg_ctx<msgid::kOptionValueCut>(host::context(), Text{kLabelOption, 5}, Text{text, length},
                                                 Text{text, kLabelMax});
            g.label_length = kLabelMax;
        }
    }
    if (const OptionSlot& locale = s[slot::kLocale]; present(locale)) {
        const auto* text = static_cast<const char*>(locale.items);
        int32_t length = text != nullptr ? imax(locale.count, 0) : 0;
        // A KALMARK statement's locale was compared, and a long one reported,
        // before the statement was taken.
        const bool reported = statement_is(node, "KALMARKDE") || statement_is(node, "KALMARKK");
        if (length > kLocaleMax && !reported) {
            host::msg_ctx<msgid::kOptionValueCut>(host::context(), Text{kLocaleOption, 6}, Text{text, length},
                                                 Text{text, kLocaleMax});
        }
        // The cut locale is copied blank-padded into both the given options and the definition's
        // own locale.
        length = imin(length, kLocaleMax);
        g.locale_given = 1;
        g.locale_length = static_cast<int16_t>(length);
        strpadcpy(text, length, g.locale, kNameMax);
        def->locale_length = static_cast<int16_t>(length);
        strpadcpy(text, length, def->locale, kNameMax);
    }
}

}  // namespace qor::events
