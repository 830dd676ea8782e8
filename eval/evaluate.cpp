// The evaluation entry and the COMB member evaluation.
#include "eval/evaluate.h"

#include <cfloat>
#include <cmath>
#include <limits>

#include "eval/chain.h"
#include "eval/collect.h"
#include "eval/eval_guards.h"
#include "eval/evaluate_status.h"
#include "eval/predef.h"
#include "eval/rules.h"
#include "eval/simple.h"
#include "events/services.h"
#include "host/messages.h"
#include "host/missing.h"
#include "host/text.h"

namespace qor::eval {

namespace {

void fill(double* series, int64_t count, double value) {
    for (int64_t i = 0; i < count; ++i) series[i] = value;
}

// A COMB member: a definition of the repository, else one of its linked
// repository. Nothing is made here; members that only the predefined
// vocabulary knows were made when the definitions were finalised.
events::EventDef* find_member(events::EventRepository* repository, const char* name, int32_t* status) {
    events::EventDef* member = events::zevt_find(repository, name, status);
    if (member != nullptr || repository == nullptr || repository->linked == nullptr) return member;
    int32_t linked_status = 0;
    member = events::zevt_find(repository->linked, name, &linked_status);
    return member;
}

// COMB definitions nest by evaluating their COMB members inside their own
// evaluation; a chain deeper than the bound is cut off (eval/chain.h), so
// that a long chain cannot exhaust the stack.
thread_local int32_t t_comb_depth = 0;

class CombLevel {
public:
    CombLevel() { ++t_comb_depth; }
    ~CombLevel() { --t_comb_depth; }
    CombLevel(const CombLevel&) = delete;
    CombLevel& operator=(const CombLevel&) = delete;
};

// The members evaluated one by one into a scratch series and combined into
// the series by the COMB's RULE. A member that resolves nowhere ends the
// combination with the lookup's status (the series is still converted); a
// member that fails, that is already being evaluated (a cycle) or that lies
// past the bound zeroes the series.
int32_t eval_comb(events::EventRepository* repository, events::EventDef* def, const SeriesAxis& axis,
                  double* series, bool* zeroed) {
    const int64_t count = axis.points;
    const int32_t rule = def->eff.rule;
    if (rule == events::kRuleMult || rule == events::kRuleAnd) fill(series, count, 1.0);
    if (def->members == nullptr) return kEvalOk;

    InProgress mark(def);
    const CombLevel level;
    TempPool scratch;
    double* member_series = nullptr;
    prepare_series(&member_series, count, scratch.get());
    int32_t status = kEvalOk;
    for (const events::EventMember* m = def->members; m != nullptr; m = m->next) {
        char name[events::kNameMax + 1];
        const int32_t length = events::zevt_namelen(m->name);
        strcpyout(m->name, length, name, -(events::kNameMax + 1));
        int32_t lookup = kEvalOk;
        events::EventDef* member = find_member(repository, name, &lookup);
        if (member == nullptr) return lookup != kEvalOk ? lookup : kEvalNotFound;
        const bool too_deep = member->cls == events::kClassComb && t_comb_depth >= kMaxChainDepth;
        if (member->in_progress != 0 || too_deep) {
            if (member->in_progress != 0) reference_not_collected(member, repository, name);
            else chain_cut();
            fill(series, count, 0.0);
            *zeroed = true;
            return kEvalNotResolvable;
        }
        const int32_t member_status =
            member->cls == events::kClassSimple
                ? zevt_eval_simple(member, resolving_repository(repository), axis, &member_series, scratch.get())
                : zevt_eval(repository, member, axis, &member_series, scratch.get());
        if (member_status != kEvalOk) {
            fill(series, count, 0.0);
            *zeroed = true;
            return member_status;
        }
        status = zevt_eval_rule_series(series, member_series, series, count, rule);
    }
    return status;
}

}  // namespace

events::EventRepository* resolving_repository(events::EventRepository* repository) {
    if (repository == nullptr) return nullptr;
    return repository->kind == events::kRepoKindKalmark ? repository : repository->linked;
}

double* prepare_series(double** series, int64_t count, MemPool* pool) {
    if (*series == nullptr) {
        *series = static_cast<double*>(
            events::alloc(pool, count * static_cast<int64_t>(sizeof(double)), kSeriesAllocFlags));
        events::require(*series);
    }
    fill(*series, count, missing_value());
    return *series;
}

QOR_PROCESSOR_VARIANTS void convert_missing(double* series, int64_t count) {
    // A value is missing exactly when its exponent bits are all ones, that
    // is when its magnitude is not at most DBL_MAX (NaNs compare false).
    // Written with compares and one store per point, the loop needs no
    // branch.
    constexpr double kInf = std::numeric_limits<double>::infinity();
    for (int64_t i = 0; i < count; ++i) {
        const double v = series[i];
        const double a = std::fabs(v);
        const double special = a == kInf ? std::copysign(DBL_MAX, v) : 0.0;
        series[i] = a <= DBL_MAX ? v : special;
    }
}

int32_t zevt_eval(events::EventRepository* repository, events::EventDef* def, const SeriesAxis& axis,
                  double** series, MemPool* pool) {
    if (pool == nullptr) return kEvalNoPool;
    if (axis.points < 1) return kEvalNoPoints;
    if (def == nullptr) return kEvalNotFound;
    const ChainRoot root(def, repository);
    // The class evaluators fill the series themselves; the SIMPLE and
    // KALMARK evaluator also converts it, so a second pass would change
    // nothing.
    if (def->cls == events::kClassSimple || def->cls == events::kClassKalmark) {
        const int32_t status = zevt_eval_simple(def, resolving_repository(repository), axis, series, pool);
        if (status != kEvalOk) fill(*series, axis.points, 0.0);
        return status;
    }
    if (def->cls == events::kClassPredef) {
        const int32_t status = zevt_eval_predef(def, axis, series, pool);
        convert_missing(*series, axis.points);
        return status;
    }
    double* s = prepare_series(series, axis.points, pool);
    int32_t status = kEvalOk;
    switch (def->cls) {
        case events::kClassComb: {
            if (def->in_progress != 0) {
                fill(s, axis.points, 0.0);
                return kEvalNotResolvable;
            }
            bool zeroed = false;
            status = eval_comb(repository, def, axis, s, &zeroed);
            if (zeroed) return status;
            break;
        }
        default:
            return kEvalOk;
    }
    convert_missing(s, axis.points);
    return status;
}

}  // namespace qor::eval
