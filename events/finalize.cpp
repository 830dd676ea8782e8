#include "events/finalize.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <utility>
#include <vector>

#include "events/codes.h"
#include "events/ds_io.h"
#include "events/ds_reading.h"
#include "events/ds_records.h"
#include "events/defkey.h"
#include "events/places.h"
#include "events/predefined.h"
#include "events/services.h"
#include "host/grammar_names.h"
#include "host/messages.h"
#include "host/convert.h"
#include "host/missing.h"
#include "host/text.h"
#include "interval/custom.h"

namespace qor::events {

namespace {

constexpr double kDefaultValue = 1.0;
constexpr double kDefaultTcparm = 0.5;

bool trend_shape(int32_t shape) { return shape == kShapeLinear || shape == kShapeQuad || shape == kShapeCubic; }

// Sets the effective values and the label of a definition from its given
// options and the defaults of the repository's kind.
void set_effective(const EventRepository* repository, EventDef* def) {
    const EventGivenOptions& g = def->given;
    EventShapeParams& e = def->eff;
    const int32_t shape = g.type_given ? g.type : kShapePoint;
    e.shape = static_cast<uint32_t>(shape);
    e.value = g.value_given ? g.value : kDefaultValue;
    e.tcparm = g.tcparm_given ? g.tcparm : kDefaultTcparm;
    // A duration of ALL is stored as -1 and gives a count of 0.
    const bool one_each = shape == kShapePoint || g.pulse_given;
    if (g.duration_given) {
        e.before = g.before_given ? g.before + 1 : 1;
        e.after = g.after_given ? g.after + 1 : 1;
    } else {
        e.before = one_each ? 1 : trend_shape(shape) ? 0 : 1;
        e.after = one_each ? 1 : 0;
    }
    e.before_slope = g.slope_given && g.before_slope_given ? g.before_slope : kSlopeGrowth;
    e.after_slope = g.slope_given && g.after_slope_given ? g.after_slope
                    : shape == kShapeTc                  ? kSlopeDecay
                                                         : kSlopeGrowth;
    e.shift = g.shift_given ? g.shift : 0;
    e.rule = g.rule_given ? g.rule : repository->kind == kRepoKindKalmark ? kRuleOr : kRuleAdd;
    if (g.pulse_given) e.pulse = g.pulse;
    if (g.period_given) e.period = g.period;

    def->label_set = 1;
    if (g.label_given) {
        def->label_length = g.label_length;
        def->label = g.label;
        return;
    }
    std::memset(def->default_label, ' ', sizeof def->default_label);
    def->label_length = host::msg_format_ctx<msgid::kDefaultLabel>(
        host::context(), def->default_label, kLabelMax, Text{def->name, def->name_length});
    def->label = def->default_label;
}

// The duplicate check: a later definition of the same name, compared as
// every lookup compares names (case and trailing blanks do not count).
bool has_later_namesake(EventRepository* repository, const EventDef* def) {
    return zevt_next_namesake(repository, def) != nullptr;
}

void drop_duplicates(EventRepository* repository) {
    for (EventDef* a = repository->first; a != nullptr;) {
        EventDef* next = a->next;
        if (has_later_namesake(repository, a)) {
            if (zevt_note_allowed(repository)) {
                const auto length = static_cast<int64_t>(strtrimlen(a->name, kNameMax));
                char word[kDsTextWidth];
                host::msg_ctx<msgid::kDefinitionReplaced>(host::context(),
                                                          ds_kind_word_capital(kalmark_named(a, repository), word),
                                                          Text{a->name, length});
                zevt_note_counted(repository);
            }
            zevt_unlink(repository, a, kUnlinkOnly);
            zevt_free(a);
        }
        a = next;
    }
}

// A key that names a season of a custom interval (FISCAL_13) that the
// interval does not have gives no occurrences: a warning with the number of
// seasons the interval has, at the definition's place.
void check_custom_season(const EventDef* def, const EventKeyItem& item, int32_t code) {
    if (code <= kCodeCustomBase) return;
    int32_t kind = 0;
    IntervalDesc desc{};
    if (zevt_underscore_code(item.name, zevt_namelen(item.name), &kind, &desc) != code || kind != kIntCustom) return;
    IntervalSpec spec{};
    spec.desc = desc;
    double seasons = 0;
    {
        // The table the call loads is released however it ends.
        struct Release {
            IntervalSpec& spec;
            ~Release() {
                if (spec.custom != nullptr) zintcus_release(spec.custom);
            }
        } release{spec};
        seasons = zintcus_seas(&spec);
    }
    const int64_t season = int64_t{code} - kCodeCustomBase;
    if (!is_not_finite(seasons) && static_cast<double>(season) <= seasons) return;
    const Text name{def->name, def->name_length};
    const Text key{item.name, zevt_namelen(item.name)};
    const Text interval{desc.name, std::clamp<int64_t>(desc.name_length, 0, static_cast<int64_t>(sizeof desc.name))};
    if (is_not_finite(seasons))
        host::msg_ctx<msgid::kCustomSeasonNone>(host::context(), name, key, season, interval);
    else
        host::msg_ctx<msgid::kCustomSeasonBeyond>(host::context(), name, key, season, interval,
                                                  trunc_i64(seasons));
    if (def->statement != nullptr) note_definition_place(def);
    else if (def->source_node != nullptr) ds_note_place(def->source_node, def->source_row);
}

// The data-set row a key was read from (that of the definition for a key of
// its own row).
int64_t key_row(const EventDef* def, int32_t k) {
    if (def->key_rows != nullptr && def->key_rows[k] != 0) return def->key_rows[k];
    return def->source_row;
}

// Where a definition comes from, after a message about its key k.
void note_key_place(const EventDef* def, int32_t k) {
    if (def->statement != nullptr) note_definition_place(def);
    else if (def->source_node != nullptr) ds_note_place(def->source_node, key_row(def, k));
}

// An outlier name (AO01JAN2020D) as a key: an outlier is an event, not a
// date list, so as the key of a KALMARK it names no KALMARK.
bool names_outlier(const EventKeyItem& item, int32_t code) {
    if (code == kCodeNone || code == kCodeReference) return false;
    int32_t status = 0;
    return zevt_outlier_name(item.name, zevt_namelen(item.name), 0, nullptr, nullptr, nullptr, &status) == code;
}

// What a key of a definition comes to once every definition of the step is
// known.
enum class KeyFate : uint8_t {
    kFine,        // names a built-in name, or a definition that stands
    kMissing,     // a reference to a name that no definition has
    kNoKalmark,   // a KALMARK's key that names nothing known
    kOutlier,     // a KALMARK's key that names an outlier
    kEvent,       // a KALMARK's key that names an event of the step
    kDropped,     // a reference to a definition that is dropped itself
};

struct KeyState {
    KeyFate fate = KeyFate::kFine;
    const EventDef* target = nullptr;  // the definition a reference names
};

// The key's name, cut at its first blank and upper-cased.
int32_t key_name(const EventKeyItem& item, char (&name)[kNameMax + 1]) {
    const int32_t length = zevt_namelen(item.name);
    strcpyout(item.name, length, name, -(kNameMax + 1));
    host::upcase(name, length);
    return length;
}

// Settles the codes of a definition's keys and what each names, against
// every definition of the step (none dropped yet), without a message.
void settle_keys(EventDef* def, EventRepository* resolving, KeyState* states) {
    for (int32_t k = 0; k < def->key_count; ++k) {
        EventKeyItem& item = def->keys[k];
        KeyState& state = states[k];
        char name[kNameMax + 1];
        key_name(item, name);
        int32_t status = 0;
        if (def->key_codes[k] != kCodeReference) {
            int32_t code = zevt_name_code(&item, resolving);
            if (code != kCodeReference && zevt_find_other(resolving, name, def) != nullptr) code = kCodeReference;
            def->key_codes[k] = code;
            // A KALMARK whose key names no KALMARK (nothing at all, or an
            // outlier) is dropped, as one whose reference is missing.
            if (def->cls == kClassKalmark && code == kCodeNone) {
                state.fate = KeyFate::kNoKalmark;
                continue;
            }
            if (def->cls == kClassKalmark && names_outlier(item, code)) {
                state.fate = KeyFate::kOutlier;
                continue;
            }
            if (code != kCodeReference) continue;
        }
        state.target = zevt_find(resolving, name, &status);
        if (state.target == nullptr) state.fate = KeyFate::kMissing;
        // The keys of a KALMARK name other KALMARKs: an event of the step
        // (one store holds both in KALMARKS) is none, as a definitions data
        // set read again would not hold it.
        else if (def->cls == kClassKalmark && state.target->cls != kClassKalmark) state.fate = KeyFate::kEvent;
    }
}

// The messages about a definition's keys, in key order: why it is dropped,
// and the notes of keys that give nothing.
void report_keys(const EventDef* def, const EventRepository* resolving, EventRepository* notes,
                 const KeyState* states) {
    for (int32_t k = 0; k < def->key_count; ++k) {
        const EventKeyItem& item = def->keys[k];
        char name[kNameMax + 1];
        const int32_t length = key_name(item, name);
        const Text definition{def->name, def->name_length};
        switch (states[k].fate) {
        case KeyFate::kMissing:
        case KeyFate::kDropped:
            zevtds_reference_missing(resolving, definition, name);
            note_key_place(def, k);
            // Keys refer to KALMARKs: an event of the step of that name
            // is not one, however it is spelt.
            if (const StatementNode* made = event_statement_named(name, length);
                states[k].fate == KeyFate::kMissing && made != nullptr && made != def->statement) {
                const StatementName written = statement_name(made->slots[grammar::def_slot::kName], 0);
                const Text shown{written.text, written.length};
                host::msg_ctx<msgid::kKeyNamesStepEvent>(host::context(), shown, shown);
            }
            continue;
        case KeyFate::kNoKalmark:
            zevtds_reference_missing(resolving, definition, name);
            note_key_place(def, k);
            continue;
        case KeyFate::kOutlier:
            host::msg_ctx<msgid::kReferenceOutlier>(host::context(), CName{name}, CName{name});
            note_key_place(def, k);
            host::msg_ctx<msgid::kKalmarkKeyOutlier>(host::context(), Text{name, length});
            continue;
        case KeyFate::kEvent:
            zevtds_reference_missing(resolving, definition, name);
            note_key_place(def, k);
            host::msg_ctx<msgid::kKalmarkKeyStepEvent>(host::context(), Text{name, length});
            continue;
        case KeyFate::kFine:
            break;
        }
        const int32_t code = def->key_codes[k];
        if (code == kCodeReference) continue;
        check_custom_season(def, item, code);
        // A key that names nothing (a misspelt _KEYNAME_ of a data set) gives
        // no occurrences; say so.
        if (code == kCodeNone && zevt_note_allowed(notes)) {
            host::msg_ctx<msgid::kDsKeyNotKnown>(host::context(), ShownCell(def->name, def->name_length).text(),
                                                 ShownCell(item.name, length).text());
            if (def->source_node != nullptr) ds_note_place(def->source_node, key_row(def, k));
            zevt_note_counted(notes);
        }
    }
}

// Which definitions stand, decided once for every definition of the
// repository: one is dropped when a key of its own fails, or when a key
// names a definition that is dropped, however the definitions are ordered.
// Then, in list order, the messages about each definition's keys; the
// dropped definitions leave the repository, the others get their effective
// values.
void resolve_all(EventRepository* repository, EventRepository* resolving) {
    std::vector<EventDef*> defs;
    for (EventDef* d = repository->first; d != nullptr; d = d->next) defs.push_back(d);
    std::vector<std::vector<KeyState>> states(defs.size());
    // How far each dropped definition lies from one dropped by a key of its
    // own (0), through keys that name dropped definitions; -1 for one that
    // stands.
    std::vector<int64_t> level(defs.size(), -1);
    // For each definition, the keys of other definitions that name it.
    std::unordered_map<const EventDef*, std::vector<std::pair<std::size_t, int32_t>>> named_by;
    std::deque<std::size_t> work;
    for (std::size_t i = 0; i < defs.size(); ++i) {
        EventDef* d = defs[i];
        states[i].resize(static_cast<std::size_t>(std::max(d->key_count, 0)));
        settle_keys(d, resolving, states[i].data());
        for (int32_t k = 0; k < d->key_count; ++k) {
            const KeyState& s = states[i][static_cast<std::size_t>(k)];
            if (s.fate != KeyFate::kFine) level[i] = 0;
            else if (s.target != nullptr) named_by[s.target].emplace_back(i, k);
        }
        if (level[i] == 0) work.push_back(i);
    }
    // What is dropped takes with it every definition keyed to it, nearest
    // first. A key is named as the reason only when what it names was
    // dropped nearer the start: a definition on a cycle is not dropped for
    // naming itself. A target outside the repository (in its linked store)
    // was settled there.
    while (!work.empty()) {
        const std::size_t gone = work.front();
        work.pop_front();
        const auto by = named_by.find(defs[gone]);
        if (by == named_by.end()) continue;
        for (const auto& [i, k] : by->second) {
            if (level[i] >= 0 && level[i] <= level[gone]) continue;
            states[i][static_cast<std::size_t>(k)].fate = KeyFate::kDropped;
            if (level[i] >= 0) continue;
            level[i] = level[gone] + 1;
            work.push_back(i);
        }
    }
    for (std::size_t i = 0; i < defs.size(); ++i) {
        EventDef* d = defs[i];
        report_keys(d, resolving, repository, states[i].data());
        if (level[i] < 0) {
            set_effective(repository, d);
        } else {
            zevt_unlink(repository, d, kUnlinkOnly);
            zevt_free(d);
        }
    }
}

// Makes the definitions of COMB members that resolve to no definition of
// the repository or of its linked repository but that the predefined
// vocabulary knows (WEASTER listed without an alias, for one), so that an
// evaluation never has to make one. The definitions made are appended and
// finalised; they are not COMB definitions themselves and need no pass.
void make_comb_members(EventRepository* repository) {
    EventDef* const last = repository->last;
    for (EventDef* d = repository->first; d != nullptr; d = d->next) {
        if (d->cls == kClassComb) {
            for (const EventMember* m = d->members; m != nullptr; m = m->next) {
                char name[kNameMax + 1];
                const int32_t length = zevt_namelen(m->name);
                strcpyout(m->name, length, name, -(kNameMax + 1));
                int32_t status = 0;
                if (zevt_find(repository, name, &status) != nullptr) continue;
                if (repository->linked != nullptr && zevt_find(repository->linked, name, &status) != nullptr) continue;
                uint32_t made = 0;
                zevt_predefined(repository, repository->linked, name, name, &made);
            }
        }
        if (d == last) break;
    }
}

}  // namespace

bool zevt_note_allowed(const EventRepository* repository) {
    return repository->notes_issued <= repository->note_limit;
}

void zevt_note_counted(EventRepository* repository) {
    ++repository->notes_issued;
    if (repository->notes_issued == repository->note_limit + 1)
        host::msg_ctx<msgid::kDefinitionNotesLimit>(host::context());
}

int32_t zevt_finalize_all(EventRepository* repository, MemPool* pool) {
    if (repository == nullptr) return kStoreNoRepository;
    zevt_pool_get(&pool, repository);
    if (EventRepository* linked = repository->linked; linked != nullptr) {
        linked->note_limit = repository->note_limit;
        linked->notes_issued = repository->notes_issued;
        zevt_finalize_all(linked, nullptr);
        linked->kind = kRepoKindKalmark;
        repository->notes_issued = linked->notes_issued;
    }
    drop_duplicates(repository);
    EventRepository* resolving = repository->kind == kRepoKindKalmark ? repository : repository->linked;
    resolve_all(repository, resolving);
    make_comb_members(repository);
    return kStoreOk;
}

int32_t zevt_finalize(EventRepository* repository, const char* name) {
    int32_t status = 0;
    EventDef* def = zevt_find(repository, name, &status);
    if (def == nullptr) return status;
    set_effective(repository, def);
    return kStoreOk;
}

int32_t zevt_finalize_nth(EventRepository* repository, const char* name, int32_t* n) {
    int32_t status = 0;
    EventDef* def = zevt_find_nth(repository, name, n, &status);
    if (def == nullptr) return status;
    set_effective(repository, def);
    return kStoreOk;
}

}  // namespace qor::events
