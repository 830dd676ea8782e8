/*
 * Makes a definition for a name the repository lacks but the vocabulary knows. It tries, in order,
 * a definition of the linked repository, a holiday, a seasonal dummy, an nth weekday, an outlier
 * name, a trend word, SEASONAL and WEASTER. Each recognised case creates its definition under the
 * alias when one is given, else under the name. It sets the options with zevt_setopt, then
 * finalises and fetches the last definition of that target. The do-while(false) lets most cases
 * break to one end that turns a null result into kPredefUnknown.
 */
#include "events/predefined.h"

#include <cstring>

#include "events/build.h"
#include "events/codes.h"
#include "events/holidays.h"
#include "events/members.h"
#include "events/ds_io.h"
#include "events/finalize.h"
#include "events/groups.h"
#include "events/services.h"
#include "host/text.h"
#include "interval/interval.h"

namespace qor::events {

namespace {

// Trend words: the one observation-number timing value and the shape.
struct Word {
    const char* text;
    double value;
    int32_t shape;
};
// Each word becomes a one-value definition of kTimingObs timing whose type is set to the word's
// shape.
constexpr Word kWords[] = {
    {"CUBIC", 0, kShapeCubic}, {"INVERSE", 1, kShapeInverse}, {"LINEAR", 0, kShapeLinear},
    {"LOG", 1, kShapeLog},     {"QUAD", 0, kShapeQuad},
};

constexpr char kSeasonal[] = "SEASONAL";
constexpr char kWeaster[] = "WEASTER";
// Passed as the kOptBefore option of the PREDEF definition that WEASTER makes under an alias.
constexpr double kWeasterBefore = 21;

bool equals_word(const char* padded, const char* word) {
    // The padded name is compared over the whole field against the word. It has been upper-cased,
    // so lower-case input matches too.
    return strpadcmp(padded, kNameMax, word, static_cast<int64_t>(std::strlen(word))) == 0;
}

// The last definition of the name after finalising it.
EventDef* finalize_last(EventRepository* repository, const char* name) {
    // n starts at 0 and goes to both calls, so whatever zevt_finalize_nth leaves in it selects the
    // definition zevt_find_nth returns.
    int32_t n = 0;
    zevt_finalize_nth(repository, name, &n);
    int32_t status = 0;
    return zevt_find_nth(repository, name, &n, &status);
}

}  // namespace

EventDef* zevt_predefined(EventRepository* repository, EventRepository* linked, const char* alias, const char* name,
                          uint32_t* status) {
    if (repository == nullptr) {
        *status = kPredefNoRepository;
        return nullptr;
    }
    // The vocabulary checks see an upper-cased, terminated copy. Definitions are still created
    // under the given name or alias, so its case is kept.
    const int32_t len = zevt_namelen(name);
    char upper[kNameMax + 1];
    strpadcpy(name, len, upper, kNameMax);
    upper[kNameMax] = '\0';
    host::upcase(upper, len);
    // Definitions made from a linked definition, a holiday, a dummy or an nth weekday carry the
    // upper-cased name as their key. Outliers and words get the empty key.
    EventKeyItem key{};
    key.length = static_cast<int16_t>(len);
    strpadcpy(upper, len, key.name, kNameMax);
    EventKeyItem empty{};
    strpadcpy(nullptr, 0, empty.name, kNameMax);
    // The alias counts as absent when it is null or empty or starts with a blank or '.'.
    const bool has_alias = alias != nullptr && alias[0] != ' ' && alias[0] != '.' && alias[0] != '\0';
    const char* target = has_alias ? alias : name;

    EventDef* made = nullptr;
    do {
        // A definition of the linked repository.
        *status = kPredefNoRepository;
        if (linked != nullptr) {
            *status = kPredefUnknown;
            int32_t found = 0;
            if (zevt_find(linked, name, &found) != nullptr) {
                *status = kPredefMade;
                zevt_finalize(linked, name);
                zevt_create_simple(repository, nullptr, target, nullptr, 0, 0, &key);
                made = finalize_last(repository, target);
                // The new definition's first key code marks it as a reference to the linked one.
                if (made != nullptr && made->key_count > 0) made->key_codes[0] = kCodeReference;
            }
            if (*status == kPredefMade) break;
        }
        // A holiday.
        if (zhol_code(upper, len) != 0) {
            zevt_create_simple(repository, nullptr, target, nullptr, 0, 0, &key);
            *status = kPredefMade;
            zevt_setopt(repository, target, kOptPulse, kIntDay);
            made = finalize_last(repository, target);
            break;
        }
        // A seasonal dummy: a message text, or the underscore form.
        int32_t kind = 0;
        IntervalDesc custom{};
        int32_t code = zevt_dummy_text_code(upper, len, &kind);
        // The message-text form is tried first, then the underscore form, which also fills custom
        // when the interval is custom.
        if (code == 0) code = zevt_underscore_code(upper, len, &kind, &custom);
        if (code != 0) {
            zevt_create_simple(repository, nullptr, target, nullptr, 0, 0, &key);
            *status = kPredefMade;
            // A custom interval is written straight into the last definition's given pulse and
            // marked given. Other kinds go through zevt_setopt.
            if (kind == kIntCustom) {
                int32_t n = 0;
                int32_t st = 0;
                if (EventDef* last = zevt_find_nth(repository, target, &n, &st)) {
                    last->given.pulse_given = 1;
                    last->given.pulse = custom;
                }
            } else {
                zevt_setopt(repository, target, kOptPulse, kind);
            }
            made = finalize_last(repository, target);
            break;
        }
        // An nth weekday.
        if (zevt_nthweekday_code(upper, len, nullptr, nullptr, nullptr) != 0) {
            zevt_create_simple(repository, nullptr, target, nullptr, 0, 0, &key);
            zevt_setopt(repository, target, kOptPulse, kIntDay);
            *status = kPredefMade;
            made = finalize_last(repository, target);
            break;
        }
        // An outlier name with its date.
        double value = 0;
        int32_t timing_kind = 0;
        int64_t second = 0;
        int32_t outlier_status = 0;
        const int32_t outlier = zevt_outlier_name(upper, len, 1, &value, &timing_kind, &second, &outlier_status);
        if (outlier != 0) {
            zevt_create_simple(repository, nullptr, target, &value, 1, timing_kind, &empty);
            *status = kPredefMade;
            // AO keeps the default type. TC gets kShapeTc, and every other outlier gets kShapeLs.
            if (outlier != kOutlierAo)
                zevt_setopt(repository, target, kOptType, outlier == kOutlierTc ? kShapeTc : kShapeLs);
            if (outlier == kOutlierTls) zevt_setopt(repository, target, kOptAfter, static_cast<double>(second));
            if (outlier == kOutlierCbls || outlier == kOutlierNls) zevt_setopt(repository, target, kOptValue, -1);
            // CBLS also gets a shift of -1, a before of kDurationAll and an after of 0, on top of
            // the value -1 it shares with NLS.
            if (outlier == kOutlierCbls) {
                zevt_setopt(repository, target, kOptShift, -1);
                zevt_setopt(repository, target, kOptBefore, kDurationAll);
                zevt_setopt(repository, target, kOptAfter, 0);
            }
            made = finalize_last(repository, target);
            break;
        }
        *status = kPredefUnknown;
        // The words.
        for (const Word& w : kWords) {
            if (!equals_word(upper, w.text)) continue;
            zevt_create_simple(repository, nullptr, target, &w.value, 1, kTimingObs, &empty);
            *status = kPredefMade;
            zevt_setopt(repository, target, kOptType, w.shape);
            made = finalize_last(repository, target);
            break;
        }
        // The break inside the loop leaves only the loop, so this check leaves the do.
        if (*status == kPredefMade) break;
        if (equals_word(upper, kSeasonal)) {
            *status = kPredefMade;
            // SEASONAL reports success with no definition and returns without reaching the common
            // end.
            return nullptr;
        }
        if (equals_word(upper, kWeaster)) {
            *status = kPredefMade;
            if (!has_alias) return nullptr;
            int32_t create_status = 0;
            EventDef* def = zevt_create(repository, nullptr, alias, kClassPredef, &create_status);
            if (def == nullptr) {
                *status = static_cast<uint32_t>(create_status);
                return nullptr;
            }
            // Should the repository not define WEASTER, this strict add passes no alias, so the
            // nested lookup takes the no-alias return above.
            zevt_member_add_strict(repository, &def->members, kWeaster);
            zevt_setopt(repository, alias, kOptBefore, kWeasterBefore);
            zevt_setopt(repository, alias, kOptPulse, kIntDay);
            made = finalize_last(repository, alias);
        }
    } while (false);

    // A case whose final fetch found nothing still ends as kPredefUnknown.
    if (made == nullptr) {
        *status = kPredefUnknown;
        return nullptr;
    }
    *status = kPredefMade;
    return made;
}

}  // namespace qor::events
