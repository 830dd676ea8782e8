// The SIMPLE and KALMARK evaluator: timing values, then key names, each
// occurrence drawn by the shape; under AND each item drawn alone and
// intersected into an accumulator.
#include "eval/simple.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <vector>

#include "eval/chain.h"
#include "eval/collect.h"
#include "eval/custom_dates.h"
#include "eval/cycles.h"
#include "eval/dates.h"
#include "eval/eval_guards.h"
#include "eval/evaluate.h"
#include "eval/evaluate_status.h"
#include "eval/listing_fold.h"
#include "eval/rules.h"
#include "eval/shape_dispatch.h"
#include "eval/shape_point.h"
#include "eval/shape_ramp_span.h"
#include "eval/timing.h"
#include "eval/window.h"
#include "events/codes.h"
#include "events/ds_io.h"
#include "events/services.h"
#include "host/convert.h"
#include "host/messages.h"
#include "host/missing.h"
#include "host/services.h"
#include "host/text.h"

namespace qor::eval {

namespace {

void fill(double* series, int64_t count, double value) {
    for (int64_t i = 0; i < count; ++i) series[i] = value;
}

int64_t add_saturated(int64_t a, int64_t b) { return a > INT64_MAX - b ? INT64_MAX : a + b; }

int64_t times_saturated(int64_t a, int64_t b) {
    if (a <= 0 || b <= 0) return 0;
    return a > INT64_MAX / b ? INT64_MAX : a * b;
}

// What a shortcut may spend in place of a listing MEMSIZE does not hold,
// in steps (a rule applied, a run of additions, a symbol of a listing's
// grammar visited): a few for each unit of the collections and the axis it
// works on (an occurrence counted, a point, a symbol at a point), and a
// few million at least. The listing's length counts for nothing.
constexpr int64_t kShortcutStepsPerUnit = 64;
constexpr int64_t kShortcutStepsLeast = int64_t{1} << 24;
int64_t shortcut_work(int64_t units) {
    return add_saturated(kShortcutStepsLeast, times_saturated(units, kShortcutStepsPerUnit));
}

// The timing kind of a value: its type word over 256, both truncated.
int32_t kind_of(double type_word) {
    return trunc_i32(type_word) / static_cast<int32_t>(events::kTypeWordScale);
}

// POINT and LS occurrences of one definition all combine the same VALUE by
// the same RULE into the points of their windows, so a point reached by c
// of them ends as the rule applied c times to the value it had: the windows
// are counted first (a running sum over their ends) and each point is then
// combined once, at a cost linear in occurrences and points. The numbers
// are those of drawing the occurrences one by one. Over a series that is
// all '.' (the timing values are drawn first) the counts are kept in the
// series itself, so counting holds no memory of its own per point.
class Coverage {
public:
    Coverage(double* series, int64_t points, double value, int32_t rule)
        : series_(series), points_(points), value_(value), rule_(rule) {
        const uint64_t missing = std::bit_cast<uint64_t>(missing_value());
        in_place_ = true;
        for (int64_t i = 0; i < points && in_place_; ++i) in_place_ = std::bit_cast<uint64_t>(series[i]) == missing;
        if (in_place_) {
            if (points > 0) std::memset(series, 0, static_cast<std::size_t>(points) * sizeof(double));
        } else {
            ends_.assign(static_cast<std::size_t>(points) + 1, 0);
        }
    }

    // Whether the counting gives what one-by-one drawing gives.
    static bool applies(int32_t shape, double value, int32_t rule) {
        return (shape == events::kShapePoint || shape == events::kShapeLs) && !is_not_finite(value) &&
               rule >= events::kRuleAdd && rule <= events::kRuleOr;
    }

    // `times` windows from first to last.
    void add(int64_t first, int64_t last, int64_t times = 1) {
        ++windows_;
        if (first > last) return;
        bump(first, times);
        if (last + 1 < points_) bump(last + 1, -times);
        any_ = true;
    }

    // The counted occurrences combined into the series. `bounded`: the
    // counts stand for a listing MEMSIZE does not hold, and combining them
    // may spend only work in proportion to the occurrences counted and the
    // axis (shortcut_work); false past it (the series is then left to be
    // discarded).
    bool apply(bool bounded = false) {
        work_ = bounded ? shortcut_work(add_saturated(windows_, points_)) : INT64_MAX;
        if (in_place_) {
            const double missing = missing_value();
            int64_t reached = 0;
            for (int64_t i = 0; i < points_; ++i) {
                reached += count_at(i);
                if (reached <= 0) {
                    series_[i] = missing;
                    continue;
                }
                if (!combined(missing, reached, &series_[i])) return false;
            }
            return true;
        }
        if (!any_) return true;
        int64_t reached = 0;
        for (int64_t i = 0; i < points_; ++i) {
            reached += ends_[static_cast<std::size_t>(i)];
            if (reached > 0 && !combined(series_[i], reached, &series_[i])) return false;
        }
        return true;
    }

    // The series as it was before counting (a stop clears it anyway).
    void discard() {
        if (in_place_) fill(series_, points_, missing_value());
    }

private:
    void bump(int64_t i, int64_t by) {
        if (!in_place_) {
            ends_[static_cast<std::size_t>(i)] += by;
            return;
        }
        const int64_t c = count_at(i) + by;
        std::memcpy(&series_[i], &c, sizeof c);
    }
    int64_t count_at(int64_t i) const {
        int64_t c = 0;
        std::memcpy(&c, &series_[i], sizeof c);
        return c;
    }

    double once(double x) const {
        int32_t status = 0;
        return zevt_eval_rule(x, value_, rule_, &status);
    }
    static bool repeats_settle(int32_t rule) { return rule != events::kRuleAdd && rule != events::kRuleMult; }

    // The rule applied c times from a missing value: the first application
    // gives the value; every kStride-th result is kept, the rest are
    // applied again from the nearest one kept. Once a result comes again
    // (the rule with the value is one function), the rest is known: those
    // from the application `settled_at_` on go back and forth between
    // settled_[0] and settled_[1] (the same value when it is kept).
    static constexpr int64_t kStride = 64;
    bool from_missing(int64_t c, double* out) {
        if (settled_at_ > 0 && c >= settled_at_) {
            *out = settled_[(c - settled_at_) % 2];
            return true;
        }
        const int64_t q = (c - 1) / kStride;
        if (from_missing_.empty()) from_missing_.push_back(value_);
        while (settled_at_ == 0 && static_cast<int64_t>(from_missing_.size()) <= q) {
            // Application n gives v; `before` is what application n - 1 gave.
            int64_t n = (static_cast<int64_t>(from_missing_.size()) - 1) * kStride + 1;
            double v = from_missing_.back();
            for (int64_t k = 0; k < kStride; ++k, ++n) {
                if (--work_ < 0) return false;
                const double next = once(v);
                const uint64_t bits = std::bit_cast<uint64_t>(next);
                if (bits == std::bit_cast<uint64_t>(v)) {
                    settled_at_ = n;
                    settled_[0] = settled_[1] = v;
                    break;
                }
                if (n > 1 && bits == std::bit_cast<uint64_t>(before_)) {
                    settled_at_ = n - 1;
                    settled_[0] = before_;
                    settled_[1] = v;
                    break;
                }
                before_ = v;
                v = next;
            }
            if (settled_at_ == 0) from_missing_.push_back(v);
        }
        if (settled_at_ > 0 && c >= settled_at_) {
            *out = settled_[(c - settled_at_) % 2];
            return true;
        }
        // Below where the results settle, within a stride or two of a kept one.
        const int64_t kept = std::min(q, static_cast<int64_t>(from_missing_.size()) - 1);
        double v = from_missing_[static_cast<std::size_t>(kept)];
        for (int64_t k = kept * kStride + 1; k < c; ++k) {
            if (--work_ < 0) return false;
            v = once(v);
        }
        *out = v;
        return true;
    }

    // The rule applied c times to x, into *out; false when that would
    // spend past the work left.
    bool combined(double x, int64_t c, double* out) {
        // Every rule but ADD and MULT gives the same value again from the
        // second application to a present value on.
        if (repeats_settle(rule_) && c > 3) c = 3;
        // Neighbouring points that started alike go on from the last one.
        int64_t done = 0;
        double v = x;
        if (std::bit_cast<uint64_t>(x) == last_start_ && c >= last_count_ && last_count_ > 0) {
            done = last_count_;
            v = last_value_;
        } else if (is_not_finite(x) && rule_ != events::kRuleAdd) {
            // From a missing value the results depend on c alone.
            if (!from_missing(c, &v)) return false;
            done = c;
        }
        if (rule_ == events::kRuleAdd) {
            // Sums are taken in runs of additions that move them alike.
            if (done == 0 && is_not_finite(x)) {
                v = value_;
                done = 1;
            }
            if (!zevt_eval_add_repeated_within(v, value_, c - done, &work_, &v)) return false;
            done = c;
        }
        // The rest until a result comes again.
        if (done < c && !zevt_eval_rule_times_within(v, value_, rule_, c - done, &work_, &v)) return false;
        last_start_ = std::bit_cast<uint64_t>(x);
        last_count_ = c;
        last_value_ = v;
        *out = v;
        return true;
    }

    double* series_;
    int64_t points_;
    std::vector<int64_t> ends_;
    std::vector<double> from_missing_;
    double value_;
    int32_t rule_;
    bool in_place_ = false;
    bool any_ = false;
    int64_t windows_ = 0;
    int64_t work_ = INT64_MAX;
    int64_t settled_at_ = 0;  // 0: not known to settle
    double settled_[2] = {0, 0};
    double before_ = 0;
    uint64_t last_start_ = 0;
    int64_t last_count_ = 0;
    double last_value_ = 0;
};

class Drawing {
public:
    Drawing(events::EventDef* def, int32_t shape, events::EventRepository* repository, const SeriesAxis& axis,
            double* series, MemPool* scratch)
        : def_(def), shape_(shape), repository_(repository), axis_(axis), series_(series), scratch_(scratch) {}

    // Steps from the accumulator to the end of the drawing; the status.
    int32_t run() {
        if (def_->value_count <= 0 && def_->key_count <= 0) return kEvalNoTiming;
        const bool intersect = def_->eff.rule == events::kRuleAnd;
        if (intersect) {
            accumulator_ = static_cast<double*>(events::alloc(scratch_, bytes(), kScratchAllocFlags));
            events::require(accumulator_);
            fill(accumulator_, axis_.points, 1.0);
        }
        if (!timing_values()) return status_;
        if (intersect && def_->value_count > 0) intersect_item();
        if (!keys()) return status_;
        if (intersect) std::memcpy(series_, accumulator_, static_cast<size_t>(bytes()));
        return status_;
    }

private:
    int64_t bytes() const { return axis_.points * static_cast<int64_t>(sizeof(double)); }

    // Draws one occurrence; false when the drawing stops.
    bool draw(double value, int32_t kind, const events::EventDef* outer) {
        status_ = zevt_draw_shape(shape_, value, kind, def_, outer, axis_, series_);
        return status_ != kEvalCannotPlace;
    }

    // Draws the listed occurrences in their order (kinds[j], or `kind` for
    // all when kinds is null); false when the drawing stops. Neighbours that
    // RAMP, TR or TC place alike draw alike: a run of them is drawn at once,
    // each point combined as many times over, which gives what drawing them
    // one after the other gives.
    bool draw_listed(const double* dates, const int32_t* kinds, int32_t kind, int64_t count,
                     const events::EventDef* outer) {
        const auto kind_at = [&](int64_t j) { return kinds != nullptr ? kinds[j] : kind; };
        if (!draws_placed_alike_at_once(shape_, def_->eff.rule)) {
            for (int64_t j = 0; j < count; ++j) {
                status_ = zevt_draw_shape_times(shape_, dates[j], kind_at(j), def_, outer, axis_, series_, 1);
                if (status_ == kEvalCannotPlace) return false;
            }
            return true;
        }
        // RAMP and TR hold their combinations back point by point, so that
        // a point given one value by many runs in a row takes it at once.
        std::optional<HeldCombinations> held;
        if (shape_ != events::kShapeTc && count > 1) held.emplace(series_, axis_.points, def_->eff.rule);
        HeldCombinations* into = held ? &*held : nullptr;
        int64_t j = 0;
        // The place of the occurrence that ended the last run, when known.
        std::optional<ShapePlace> next;
        // Runs that stay single occurrences are not looked for further.
        int64_t runs = 0;
        bool grouping = true;
        while (j < count) {
            if (grouping && ++runs >= 64 && j * 2 < runs * 3) {
                grouping = false;
                next.reset();
            }
            const ShapePlace place =
                !grouping ? ShapePlace{} : next ? *next : shape_place(dates[j], kind_at(j), def_, outer, axis_);
            next.reset();
            int64_t end = j + 1;
            while (grouping && end < count) {
                const bool same_value = std::bit_cast<uint64_t>(dates[end]) == std::bit_cast<uint64_t>(dates[j]) &&
                                        kind_at(end) == kind_at(j);
                if (!same_value) {
                    next = shape_place(dates[end], kind_at(end), def_, outer, axis_);
                    if (!(*next == place)) break;
                    next.reset();
                }
                ++end;
            }
            status_ = zevt_draw_shape_times(shape_, dates[j], kind_at(j), def_, outer, axis_, series_, end - j, into);
            if (status_ == kEvalCannotPlace) break;
            j = end;
            // Holding back that seldom finds a point given the same value
            // again costs more than it saves: the rest is combined at once.
            if (held && held->given() >= 4 * axis_.points && held->merged() * 4 < held->given()) {
                held->flush();
                held.reset();
                into = nullptr;
            }
        }
        if (held) held->flush();
        return status_ != kEvalCannotPlace;
    }

    // Draws a collection that lists its few distinct occurrences over and
    // over (definitions naming each other by many paths) without listing
    // it: each distinct occurrence is drawn once on its own, and the values
    // they give each point are combined there in the listing's order
    // (eval/listing_fold.h), which gives what drawing the listing gives.
    // False, nothing drawn, when the listing is better drawn as it is: it
    // is short, or its occurrences over the axis would take more memory
    // than it does, or one of them cannot be placed.
    bool drawn_folded(const Collected* collected, int64_t length, const events::EventDef* outer, bool held) {
        if (!draws_placed_alike_at_once(shape_, def_->eff.rule) || axis_.points <= 0) return false;
        if (length < kFoldedFrom) return false;
        ListingGrammar grammar;
        if (!collected_grammar(collected, &grammar)) return false;
        const auto symbols = static_cast<int64_t>(grammar.symbols.size());
        const int64_t occurrences = grammar.occurrences();
        // Drawn: each distinct occurrence over the axis; listed: 12 bytes
        // an occurrence.
        if (length / 4 < symbols || occurrences > (length + length / 2) / axis_.points) return false;
        const int64_t cells = occurrences * axis_.points;
        // In place of a listing MEMSIZE does not hold, the drawn values take
        // a small share of it at most.
        if (!held && cells > int64_t{host::host_mem_available()} / 4 / static_cast<int64_t>(sizeof(double)))
            return false;
        auto* drawn = static_cast<double*>(
            events::alloc(scratch_, cells * static_cast<int64_t>(sizeof(double)), kScratchAllocFlags));
        events::require(drawn);
        const double not_drawn = std::bit_cast<double>(kNotDrawnBits);
        fill(drawn, cells, not_drawn);
        std::vector<int32_t> statuses(static_cast<std::size_t>(occurrences), kEvalOk);
        for (int64_t o = 0; o < occurrences; ++o) {
            const auto at = static_cast<std::size_t>(o);
            statuses[at] = zevt_draw_shape_times(shape_, grammar.values[at], grammar.kinds[at], def_, outer, axis_,
                                                 drawn + o * axis_.points, 1);
            if (statuses[at] == kEvalCannotPlace) {
                events::release(scratch_, drawn);
                return false;
            }
        }
        // Values no shortcut takes are combined one at a time: past about
        // the work of drawing the listing (placing each occurrence and
        // combining it over the axis), it is drawn as it is.
        // In place of a listing MEMSIZE does not hold, only what a shortcut
        // may spend on the grammar over the axis.
        const int64_t per_occurrence = 16 + axis_.points / 2;
        int64_t budget = times_saturated(length, per_occurrence);
        if (!held) budget = std::min(budget, shortcut_work(times_saturated(symbols, axis_.points)));
        const bool folded = fold_listing(grammar, drawn, axis_.points, def_->eff.rule, budget, series_);
        events::release(scratch_, drawn);
        if (!folded) return false;
        const int32_t last = last_listed(grammar, grammar.nodes() - 1);
        status_ = last >= 0 ? statuses[static_cast<std::size_t>(last)] : kEvalOk;
        return true;
    }
    // Listings shorter than this are drawn as they are.
    static constexpr int64_t kFoldedFrom = 256;

    // The last occurrence node n lists; -1 when it lists none.
    static int32_t last_listed(const ListingGrammar& g, int32_t n) {
        for (int64_t i = g.first[static_cast<std::size_t>(n) + 1] - 1; i >= g.first[static_cast<std::size_t>(n)];
             --i) {
            const int32_t s = g.symbols[static_cast<std::size_t>(i)];
            if (s >= 0) return s;
            if (const int32_t last = last_listed(g, ~s); last >= 0) return last;
        }
        return -1;
    }

    // The series as one item of the intersection, then '.' again.
    void intersect_item() {
        status_ = zevt_eval_rule_series(series_, accumulator_, accumulator_, axis_.points, events::kRuleAnd);
        fill(series_, axis_.points, missing_value());
    }

    // Draws a timing value's occurrence, or counts it when counting.
    bool draw_timing(double value, int32_t kind, Coverage* coverage) {
        if (coverage == nullptr) return draw(value, kind, nullptr);
        int64_t first = 0;
        int64_t last = -1;
        status_ = zevt_point_span(value, kind, def_, axis_, &first, &last);
        if (status_ != kEvalOk) return false;
        coverage->add(first, last);
        return true;
    }

    bool timing_values() {
        std::optional<Coverage> counted;
        if (def_->value_count > 0 && Coverage::applies(shape_, def_->eff.value, def_->eff.rule))
            counted.emplace(series_, axis_.points, def_->eff.value, def_->eff.rule);
        Coverage* coverage = counted ? &*counted : nullptr;
        // A stop (an occurrence that cannot be placed) leaves the series to
        // be cleared: what was counted need not be drawn.
        if (!timing_values(coverage)) {
            if (coverage != nullptr) coverage->discard();
            return false;
        }
        // Counts of timing values stand for no listing: apply spends what
        // they need.
        if (coverage != nullptr) coverage->apply();
        return true;
    }

    // The window of an occurrence, when it is one the listing keeps.
    struct Span {
        int64_t first = 0, last = -1;
        bool operator==(const Span&) const = default;
    };
    // Occurrence j as last looked at: a run ends on the first occurrence
    // past it, which the next run starts from, so the last look is kept.
    struct Look {
        bool made = false;  // occurrences are numbered from below zero too
        int64_t j = 0;
        bool finite = false;
        int32_t status = kEvalOk;
        Span s;
    };
    template <typename At>
    const Look& look_at(const At& at, int32_t kind, int64_t j, Look* last) {
        if (last->made && last->j == j) return *last;
        last->made = true;
        last->j = j;
        const double y = at(j);
        last->finite = !is_not_finite(y);
        last->status = kEvalOk;
        last->s = Span{};
        if (last->finite) last->status = zevt_point_span(y, kind, def_, axis_, &last->s.first, &last->s.last);
        return *last;
    }
    // Whether occurrence j is one the listing keeps, in window `s`.
    template <typename At>
    bool in_window(const At& at, int32_t kind, int64_t j, const Span& s, Look* last) {
        const Look& l = look_at(at, kind, j, last);
        return l.finite && l.status == kEvalOk && l.s == s;
    }

    // Counts the occurrences at(first) to at(last) (missing: none there)
    // without drawing each. They come in increasing order, and both ends of
    // a window move forward with the occurrence (a window counted in axis
    // points depends on the point an occurrence falls on alone, one with a
    // pulse on the pulse interval that holds it): the occurrences of one
    // window are a run, found by doubling steps and halving them again, and
    // counted at once. False when the drawing stops.
    template <typename At>
    bool count_runs(const At& at, int64_t first, int64_t last, int32_t kind, Coverage* coverage) {
        Look seen;
        int64_t j = first;
        while (j <= last) {
            const Look& l = look_at(at, kind, j, &seen);
            if (!l.finite) {
                ++j;
                continue;
            }
            status_ = l.status;
            if (status_ != kEvalOk) return false;
            const Span s = l.s;
            int64_t same = j;  // the last occurrence known to share the window
            int64_t step = 1;
            int64_t beyond = last + 1;  // the first known not to
            for (;;) {
                const int64_t probe = same + step;
                if (probe > last || !in_window(at, kind, probe, s, &seen)) {
                    beyond = std::min(probe, last + 1);
                    break;
                }
                same = probe;
                step *= 2;
            }
            while (beyond - same > 1) {
                const int64_t mid = same + (beyond - same) / 2;
                if (in_window(at, kind, mid, s, &seen)) same = mid;
                else beyond = mid;
            }
            coverage->add(s.first, s.last, same - j + 1);
            j = same + 1;
        }
        return true;
    }

    bool timing_values(Coverage* coverage) {
        for (int32_t i = 0; i < def_->value_count; ++i) {
            const double value = def_->values[i];
            int32_t kind = kind_of(def_->type_words[i]);
            if (def_->given.period_given != 0) {
                if (coverage != nullptr && !pulse_has_holes()) {
                    PeriodRepetitions plan;
                    int32_t status = kEvalOk;
                    if (zevt_timing_period_plan(value, axis_, def_->given.period, def_->eff, kind, &plan, &status)) {
                        status_ = kEvalOk;
                        const auto at = [&plan](int64_t j) { return plan.at(j); };
                        if (!count_runs(at, plan.first, plan.last, plan.kind, coverage)) return false;
                        continue;
                    }
                    if (status != kEvalOk) {
                        if (!draw_timing(value, kind, coverage)) return false;
                        continue;
                    }
                }
                int64_t count = 0;
                int32_t status = kEvalOk;
                const ListingFor listing(def_, nullptr);
                double* dates = zevt_timing_period_dates(value, axis_, def_->given.period, def_->eff, &count, &kind,
                                                         scratch_, &status);
                if (dates != nullptr && status == kEvalOk) {
                    status_ = kEvalOk;
                    if (coverage == nullptr) {
                        if (!draw_listed(dates, nullptr, kind, count, nullptr)) return false;
                    } else {
                        for (int64_t j = 0; j < count; ++j)
                            if (!draw_timing(dates[j], kind, coverage)) return false;
                    }
                    events::release(scratch_, dates);
                    continue;
                }
                if (dates != nullptr) events::release(scratch_, dates);
            }
            if (!draw_timing(value, kind, coverage)) return false;
        }
        return true;
    }

    // Counts the occurrences of a collection, each distinct one with how
    // many times the listing holds it. False when the drawing stops.
    // The counts add up to the listing's length, which decides, before they
    // are combined, whether MEMSIZE holds the listing: if not, combining
    // them may spend only what a shortcut may.
    bool count_collected(const Collected* collected, const events::EventDef* outer) {
        Coverage counted(series_, axis_.points, def_->eff.value, def_->eff.rule);
        int64_t length = 0;
        const bool drawn = collected_counted(collected, [&](double value, int32_t kind, int64_t times) {
            int64_t first = 0;
            int64_t last = -1;
            status_ = zevt_point_span_outer(value, kind, def_, outer, axis_, &first, &last);
            if (status_ != kEvalOk) return false;
            counted.add(first, last, times);
            length = add_saturated(length, times);
            return true;
        });
        if (!drawn) {
            counted.discard();
            return false;
        }
        const bool held = listing_fits(length);
        if (!counted.apply(!held)) {
            // Past the work it may spend in place of the listing: the
            // listing is refused.
            counted.discard();
            listing_past_memsize(outer, length);
            return false;
        }
        return true;
    }

    // Whether the occurrences a key collects may be counted rather than
    // drawn (as POINT or LS).
    bool counts_named() const { return Coverage::applies(shape_, def_->eff.value, def_->eff.rule); }

    bool keys() {
        // What is collected through keys is kept for the drawing at least
        // (a drawing without keys that name definitions keeps nothing).
        std::optional<SharedCollections> shared;
        for (int32_t k = 0; k < def_->key_count && !shared; ++k)
            if (def_->key_codes[k] == events::kCodeReference) shared.emplace();
        const bool drawn = keys_drawn();
        // Past MEMSIZE the step ends here, once every key is collected.
        collections_fit();
        return drawn;
    }

    bool keys_drawn() {
        const bool intersect = accumulator_ != nullptr;
        for (int32_t k = 0; k < def_->key_count; ++k) {
            const int32_t code = def_->key_codes[k];
            int64_t count = 0;
            int32_t kind = 0;
            double* dates = nullptr;
            int32_t* kinds = nullptr;
            events::EventDef* outer = nullptr;
            if (code > events::kCodeCustomBase) {
                const events::EventKeyItem item = def_->keys[k];
                dates = zevt_timing_cus_dates(code, item, &def_->eff, axis_, &count, &kind, scratch_, &status_);
            } else if (code == events::kCodeReference) {
                char name[events::kNameMax + 1];
                const int32_t length = events::zevt_namelen(def_->keys[k].name);
                strcpyout(def_->keys[k].name, length, name, -(events::kNameMax + 1));
                int32_t find_status = 0;
                outer = events::zevt_find(repository_, name, &find_status);
                if (outer == nullptr) {
                    reference_missing_once(def_, repository_, name);
                    status_ = kEvalNotResolvable;
                } else if (leads_to_in_progress(def_, outer, repository_)) {
                    // A cycle ends the evaluation: nothing of it is drawn.
                    reference_not_collected_once(outer, repository_, name);
                    status_ = kEvalNotResolvable;
                    return false;
                } else {
                    const int64_t cuts = chain_cuts();
                    const Collected* collected = nullptr;
                    status_ = collect_shared(outer, repository_, axis_, &collected);
                    if ((status_ == kEvalNotResolvable || collected_met_again_on_cycle(collected, repository_)) &&
                        chain_cuts() == cuts)
                        reference_not_collected_once(outer, repository_, name);
                    if (counts_named()) {
                        if (status_ == kEvalNoOccurrence) status_ = kEvalOk;
                        if (!count_collected(collected, outer)) return false;
                        if (intersect) intersect_item();
                        continue;
                    }
                    // The listing's size, counted from the collections, is
                    // known before any work that grows with it: one that
                    // MEMSIZE does not hold ends the step unless a shortcut
                    // gives its drawing within what it may spend.
                    const int64_t length = collected_count(collected);
                    const bool held = listing_fits(length);
                    if (drawn_folded(collected, length, outer, held)) {
                        if (intersect) intersect_item();
                        continue;
                    }
                    if (!held) listing_past_memsize(outer, length);
                    list_collected(outer, collected, scratch_, &dates, &count, &kinds);
                }
            } else {
                if (counts_code()) {
                    // Occurrences of one walk are counted, not made.
                    CodeWalk walk;
                    if (zevt_timing_code_walk(code, &def_->eff, axis_, &walk, &status_)) {
                        Coverage counted(series_, axis_.points, def_->eff.value, def_->eff.rule);
                        const auto at = [&walk](int64_t j) { return walk.at(j); };
                        if (!count_runs(at, walk.first, walk.last, walk.kind, &counted)) {
                            counted.discard();
                            return false;
                        }
                        counted.apply();  // not bounded
                        if (intersect) intersect_item();
                        continue;
                    }
                }
                const ListingFor listing(def_, &def_->keys[k]);
                dates = zevt_timing_code_dates(code, &def_->eff, axis_, &count, &kind, scratch_, &status_);
            }
            if (status_ == kEvalNoOccurrence) status_ = kEvalOk;
            if (dates != nullptr && !draw_listed(dates, kinds, kind, count, outer)) return false;
            if (kinds != nullptr) events::release(scratch_, kinds);
            if (intersect) intersect_item();
        }
        return true;
    }

    // Whether the windows are those of a custom pulse, whose holes leave
    // some windows unplaced among placed ones: occurrences are then drawn
    // one by one, not counted in runs.
    bool pulse_has_holes() const {
        return usable_pulse(def_, axis_) && def_->eff.pulse.kind == kIntCustom;
    }

    // Whether the occurrences of a code may be counted rather than drawn.
    bool counts_code() const {
        if (pulse_has_holes()) return false;
        return Coverage::applies(shape_, def_->eff.value, def_->eff.rule);
    }

    events::EventDef* def_;
    int32_t shape_;
    events::EventRepository* repository_;
    const SeriesAxis& axis_;
    double* series_;
    MemPool* scratch_;
    double* accumulator_ = nullptr;
    int32_t status_ = kEvalOk;
};

bool drawable(int32_t shape) { return shape >= events::kShapePoint && shape <= events::kShapeLog; }

}  // namespace

int32_t zevt_eval_simple(events::EventDef* def, events::EventRepository* repository, const SeriesAxis& axis,
                         double** series, MemPool* pool) {
    if (def == nullptr || (def->cls != events::kClassSimple && def->cls != events::kClassKalmark))
        return kEvalWrongClass;
    if (pool == nullptr) return kEvalNoPool;
    if (axis.points < 1) return kEvalNoPoints;
    const bool kalmark = def->cls == events::kClassKalmark;
    // A KALMARK definition is drawn as POINT whatever shape it stores.
    const int32_t shape = kalmark ? events::kShapePoint : static_cast<int32_t>(def->eff.shape);
    double* s = prepare_series(series, axis.points, pool);

    int32_t status = kEvalOk;
    if (drawable(shape)) {
        TempPool scratch;
        const ChainRoot root(def, repository);
        InProgress mark(def);
        status = Drawing(def, shape, repository, axis, s, scratch.get()).run();
    }
    if (status == kEvalCannotPlace || status == kEvalNoTiming) {
        fill(s, axis.points, 0.0);
        return status;
    }
    convert_missing(s, axis.points);
    if (kalmark)
        for (int64_t i = 0; i < axis.points; ++i)
            if (s[i] != 0.0) s[i] = 1.0;
    return status;
}

int32_t zevt_eval_shapes(events::EventDef* def, events::EventRepository* repository, const SeriesAxis& axis,
                         double* series) {
    TempPool scratch;
    const int32_t shape = static_cast<int32_t>(def->eff.shape);
    if (!drawable(shape)) return kEvalShapeNotHandled;
    if (def->cls != events::kClassSimple && def->cls != events::kClassKalmark) return kEvalWrongClass;
    if (def->value_count <= 0 && def->key_count <= 0) {
        fill(series, axis.points, missing_value());
        return kEvalNoTiming;
    }
    const ChainRoot root(def, repository);
    InProgress mark(def);
    return Drawing(def, shape, repository, axis, series, scratch.get()).run();
}

}  // namespace qor::eval
