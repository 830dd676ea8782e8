/*
 * Evaluates definitions named by callers: a single name, an outlier name built from a type and a
 * timing value, or a list of names stacked into a column matrix. Each entry first gets the
 * caller's pool through zevt_pool_get and then resolves names in the repository. It hands the
 * series work to zevt_eval, so results and series share that pool. Every returned series is
 * described by the same one-pass summary.
 */
#include "eval/named.h"

#include <cmath>
#include <cstring>

#include "eval/evaluate.h"
#include "events/ds_literal.h"
#include "events/predefined.h"
#include "events/services.h"
#include "host/missing.h"
#include "host/text.h"

namespace qor::eval {

namespace {

using events::EventDef;
using events::EventRepository;

// Cap on the doubles a list's matrix may hold (2^29). With 1000 points, at most 536870 names fit.
inline constexpr int64_t kMatrixLimit = int64_t{1} << 29;
inline constexpr int32_t kNameBuffer = 32;

// The defaults describe an empty series: all zero, constant, and both magnitudes 0.
struct Summary {
    int32_t all_zero = 1;
    int32_t constant = 1;
    double largest = 0;
    double smallest_nonzero = 0;
};

// One pass keeps the least and greatest values and the smallest nonzero magnitude. For example,
// {0, -3, 2} gives lo -3, hi 2, largest 3 and smallest nonzero 2, and is neither all zero nor
// constant.
Summary summarise(const double* series, int64_t points) {
    Summary s;
    if (points <= 0) return s;
    double lo = series[0];
    double hi = series[0];
    double nz = std::fabs(series[0]);
    for (int64_t i = 1; i < points; ++i) {
        const double v = series[i];
        if (v < lo) lo = v;
        if (v > hi) hi = v;
        if (v != 0) {
            const double m = std::fabs(v);
            // nz starts as |series[0]|, which may be 0, so the first nonzero value then replaces
            // it; an all-zero series keeps 0.
            if (nz == 0 || m < nz) nz = m;
        }
    }
    s.all_zero = lo == 0 && hi == 0 ? 1 : 0;
    s.constant = lo == hi ? 1 : 0;
    s.largest = std::fmax(std::fabs(lo), std::fabs(hi));
    s.smallest_nonzero = nz;
    return s;
}

// The classes whose series zevt_eval fills itself; the other classes are refused or left as
// missing values.
bool by_name(int32_t cls) {
    return cls == events::kClassSimple || cls == events::kClassComb || cls == events::kClassPredef;
}

template <typename T>
T* record(MemPool* pool, int64_t count, int32_t status) {
    auto* p = static_cast<T*>(events::alloc(pool, count * static_cast<int64_t>(sizeof(T)), kAllocRecord, status));
    events::require(p);
    return p;
}

}  // namespace

EventSeriesResult* zevt_eval_name(const char* name, EventRepository* repository, const SeriesAxis& axis,
                                  MemPool** pool, int32_t* status) {
    if (repository == nullptr) {
        *status = kNamedNoRepository;
        return nullptr;
    }
    *status = events::zevt_pool_get(pool, repository);
    if (*status != 0) return nullptr;
    int32_t found = 0;
    EventDef* def = events::zevt_find(repository, name, &found);
    // A name the repository lacks may still belong to the predefined vocabulary, which is made
    // here in the repository.
    if (def == nullptr) {
        uint32_t made = 0;
        def = events::zevt_predefined(repository, repository->linked, name, name, &made);
    }
    if (def == nullptr) {
        *status = kNamedNotFound;
        return nullptr;
    }
    // Checked before by_name so that member-list classes get their own status instead of
    // kNamedNotByName.
    if (def->cls == events::kClassComplex || def->cls == events::kClassPredefComp) {
        *status = kNamedMemberList;
        return nullptr;
    }
    if (!by_name(def->cls)) {
        *status = kNamedNotByName;
        return nullptr;
    }
    double* series = nullptr;
    *status = zevt_eval(repository, def, axis, &series, *pool);
    if (*status != 0) return nullptr;
    auto* r = record<EventSeriesResult>(*pool, 1, *status);
    r->series = series;
    r->points = axis.points;
    r->pool = *pool;
    const Summary s = summarise(series, axis.points);
    r->all_zero = s.all_zero;
    r->constant = s.constant;
    r->largest_magnitude = s.largest;
    r->smallest_nonzero_magnitude = s.smallest_nonzero;
    return r;
}

EventSeriesResult* zevt_eval_outlier(int32_t type, double value, int32_t kind, char* name_out,
                                     EventRepository* repository, const SeriesAxis& axis, MemPool** pool,
                                     int32_t* status) {
    // Only types 1 and 2 are accepted; any other type ends here before the pool is touched.
    const char* prefix = type == 1 ? "AO" : type == 2 ? "LS" : nullptr;
    if (prefix == nullptr) {
        *status = kNamedBadOutlierType;
        return nullptr;
    }
    char name[kNameBuffer + 8] = {};
    std::memcpy(name, prefix, 2);
    const int32_t n = events::zevt_date_text(value, kind, name + 2);
    // On failure, name_out receives only the prefix and the byte after it.
    if (n < 0) {
        *status = kNamedNotFound;
        std::memcpy(name_out, name, 3);
        return nullptr;
    }
    int32_t end = 2 + n;
    switch (kind) {
        // Copying two bytes writes "D" together with its terminator; the suffixes below do the
        // same.
        case events::kTimingDate:
            std::memcpy(name + end, "D", 2);
            break;
        case events::kTimingDatetime: {
            const struct {
                int32_t at;
                char letter;
            } colons[] = {{11, 'h'}, {14, 'm'}, {17, 's'}};
            for (const auto& c : colons)
                if (c.at < end && name[c.at] == ':') name[c.at] = c.letter;
            std::memcpy(name + end, "DT", 3);
            break;
        }
        default:
            std::memcpy(name + end, "OBS", 4);
            break;
    }
    // The name is cut to 31 characters, so the 32 bytes copied always end in a terminator;
    // name_out must hold 32 bytes.
    name[kNameBuffer - 1] = '\0';
    std::memcpy(name_out, name, kNameBuffer);
    return zevt_eval_name(name_out, repository, axis, pool, status);
}

EventMatrixResult* zevt_eval_list(const events::EventMember* names, EventRepository* repository,
                                  const SeriesAxis& axis, MemPool** pool, int32_t* status) {
    if (axis.points <= 0) {
        *status = kNamedNoPoints;
        return nullptr;
    }
    if (repository == nullptr) {
        *status = kNamedNoRepository;
        return nullptr;
    }
    *status = events::zevt_pool_get(pool, repository);
    if (*status != 0) return nullptr;
    const int64_t points = axis.points;
    // Allocated before the list is checked, so an empty list returns null with the status left at
    // 0 from zevt_pool_get.
    double* work = record<double>(*pool, points, 0);
    if (names == nullptr) return nullptr;
    int64_t count = 0;
    for (const events::EventMember* m = names; m != nullptr; m = m->next) ++count;
    // Written as a division so that count * points cannot overflow.
    if (count > kMatrixLimit / points) {
        *status = kNamedTooLarge;
        return nullptr;
    }
    EventMatrixResult* r = nullptr;
    int32_t i = 0;
    for (const events::EventMember* m = names; m != nullptr; m = m->next, ++i) {
        char name[kNameBuffer + 1];
        strcpyout(m->name, events::zevt_namelen(m->name), name, -(kNameBuffer + 1));
        int32_t found = 0;
        EventDef* def = events::zevt_find(repository, name, &found);
        // An unknown name ends the loop with the lookup's status; the columns filled so far stay
        // in r.
        if (def == nullptr) {
            *status = found;
            break;
        }
        // The reset matters: a name outside by_name classes yields a column of missing values.
        // Because work is not null, zevt_eval overwrites it in place.
        for (int64_t k = 0; k < points; ++k) work[k] = missing_value();
        if (by_name(def->cls)) {
            *status = zevt_eval(repository, def, axis, &work, *pool);
            if (*status != 0) break;
        }
        // The result is allocated at the first found name, so a failure on the first name returns
        // null.
        if (r == nullptr) {
            r = record<EventMatrixResult>(*pool, 1, *status);
            r->matrix = record<double>(*pool, points * count, *status);
            r->all_zero = record<int32_t>(*pool, count, *status);
            r->constant = record<int32_t>(*pool, count, *status);
            r->points = static_cast<uint64_t>(points);
            r->pool = *pool;
        }
        // Column i starts at matrix[i * points]; columns counts those filled.
        std::memcpy(r->matrix + static_cast<int64_t>(i) * points, work, static_cast<std::size_t>(points) * sizeof(double));
        const Summary s = summarise(work, points);
        r->all_zero[i] = s.all_zero;
        r->constant[i] = s.constant;
        ++r->columns;
    }
    return r;
}

}  // namespace qor::eval
