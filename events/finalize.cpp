#include "events/finalize.h"

#include <algorithm>
#include <cstring>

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

// Resolves the keys of a definition; false when a reference is missing
// (each missing one reported). Notes count against the budget of `notes`.
bool resolve_keys(EventDef* def, EventRepository* resolving, EventRepository* notes) {
    bool kept = true;
    for (int32_t k = 0; k < def->key_count; ++k) {
        EventKeyItem& item = def->keys[k];
        char name[kNameMax + 1];
        const int32_t length = zevt_namelen(item.name);
        strcpyout(item.name, length, name, -(kNameMax + 1));
        host::upcase(name, length);
        int32_t status = 0;
        if (def->key_codes[k] == kCodeReference) {
            if (zevt_find(resolving, name, &status) == nullptr) {
                zevtds_reference_missing(resolving, Text{def->name, def->name_length}, name);
                note_definition_place(def);
                // Keys refer to KALMARKs: an event of the step of that name
                // is not one, however it is spelt.
                if (const StatementNode* made = event_statement_named(name, length);
                    made != nullptr && made != def->statement) {
                    const StatementName written = statement_name(made->slots[grammar::def_slot::kName], 0);
                    const Text shown{written.text, written.length};
                    host::msg_ctx<msgid::kKeyNamesStepEvent>(host::context(), shown, shown);
                }
                kept = false;
            }
            continue;
        }
        int32_t code = zevt_name_code(&item, resolving);
        if (code != kCodeReference && zevt_find_other(resolving, name, def) != nullptr) code = kCodeReference;
        def->key_codes[k] = code;
        // A KALMARK whose key names no KALMARK (nothing at all, or an
        // outlier) is dropped, as one whose reference is missing.
        if (def->cls == kClassKalmark && (code == kCodeNone || names_outlier(item, code))) {
            zevtds_reference_missing(resolving, Text{def->name, def->name_length}, name);
            note_key_place(def, k);
            if (code != kCodeNone) host::msg_ctx<msgid::kKalmarkKeyOutlier>(host::context(), Text{name, length});
            kept = false;
            continue;
        }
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
    return kept;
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
    for (EventDef* d = repository->first; d != nullptr;) {
        EventDef* next = d->next;
        if (resolve_keys(d, resolving, repository)) {
            set_effective(repository, d);
        } else {
            zevt_unlink(repository, d, kUnlinkOnly);
            zevt_free(d);
        }
        d = next;
    }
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
