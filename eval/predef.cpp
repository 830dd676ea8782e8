// The PREDEF evaluator: WEASTER draws EASTER's dates over the definition's
// own window.
#include "eval/predef.h"

#include "eval/custom_dates.h"
#include "eval/dates.h"
#include "eval/timing.h"
#include "eval/eval_guards.h"
#include "eval/evaluate.h"
#include "eval/evaluate_status.h"
#include "eval/shape_point.h"
#include "events/codes.h"
#include "host/text.h"

namespace qor::eval {

namespace {

// Compared with the first member's name in zevt_eval_predef.
constexpr char kWeaster[] = "WEASTER";
// The unpadded length of kWeaster, passed to strpadcmp.
constexpr int64_t kWeasterLength = 7;

}  // namespace

// Passes nullptr for the outer definition, so the date is drawn over def's own window.
int32_t zevt_eval_predef_place(double value, int32_t kind, const events::EventDef* def, const SeriesAxis& axis,
                               double* series) {
    return zevt_shape_point(value, kind, def, nullptr, axis, series);
}

int32_t zevt_eval_predef(events::EventDef* def, const SeriesAxis& axis, double** series, MemPool* pool) {
    if (def == nullptr || def->cls != events::kClassPredef) return kEvalWrongClass;
    if (pool == nullptr) return kEvalNoPool;
    if (axis.points < 1) return kEvalNoPoints;
    // The dates lists are drawn into this scratch pool; only the series comes from pool.
    TempPool scratch;
    double* s = prepare_series(series, axis.points, pool);

    const events::EventMember* first = def->members;
    int32_t status = kEvalOk;
    // A missing first member or one not named WEASTER gives kEvalNotFound, and no dates are drawn.
    if (first == nullptr || strpadcmp(first->name, events::kNameMax, kWeaster, kWeasterLength) != 0) {
        status = kEvalNotFound;
    } else {
        // The holiday is the name without its first letter.
        events::EventKeyItem item{};
        // The name loses its first letter: "WEASTER", length 7, becomes "EASTER", length 6, before
        // zevt_name_code looks it up.
        item.length = static_cast<int16_t>(first->length - 1);
        strpadcpy(first->name + 1, item.length, item.name, events::kNameMax);
        const int32_t code = events::zevt_name_code(&item, nullptr);
        int64_t count = 0;
        int32_t kind = events::kTimingDate;
        double* dates = nullptr;
        // Codes above kCodeCustomBase are custom; their dates are looked up by the full member
        // name as the key.
        if (code > events::kCodeCustomBase) {
            events::EventKeyItem key{};
            key.length = first->length;
            strpadcpy(first->name, first->length, key.name, events::kNameMax);
            dates = zevt_timing_cus_dates(code, key, &def->eff, axis, &count, &kind, scratch.get(), &status);
        } else {
            const ListingFor listing(def, nullptr);
            dates = zevt_timing_code_dates(code, &def->eff, axis, &count, &kind, scratch.get(), &status);
        }
        // No occurrence in the window is not an error: the series is simply all zero.
        if (status == kEvalNoOccurrence) status = kEvalOk;
        for (int64_t j = 0; dates != nullptr && j < count; ++j) {
            // Each placement replaces status. kEvalCannotPlace returns at once, before
            // convert_missing, so undrawn points keep their missing values.
            status = zevt_eval_predef_place(dates[j], kind, def, axis, s);
            if (status == kEvalCannotPlace) return status;
        }
    }
    // Turns the points no date reached into 0.
    convert_missing(s, axis.points);
    return status;
}

}  // namespace qor::eval
