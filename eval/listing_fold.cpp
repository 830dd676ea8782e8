// Folding a listing given as a grammar, point by point. Every rule is
// applied through zevt_eval_rule where a value is combined one at a time,
// so the shortcuts below only decide how many such combinations are taken
// at once, never what one gives.
#include "eval/listing_fold.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>

#include "eval/add_spacing.h"
#include "eval/rules.h"
#include "events/store.h"
#include "host/missing.h"

namespace qor::eval {

namespace {

// Nodes hold at most this many symbols; longer lists become a tree.
constexpr std::size_t kNodeWidth = 8;

bool drawn_value(double x) { return std::bit_cast<uint64_t>(x) != kNotDrawnBits; }

double combine(double a, double b, int32_t rule) {
    int32_t status = 0;
    return zevt_eval_rule(a, b, rule, &status);
}

// What a node's occurrences give at the current point.
struct NodeInfo {
    bool any_drawn = false;
    bool any_present = false;
    bool all_zero = true;     // the present values are all +-0
    bool all_negzero = true;  // ... all -0
    bool all_nonneg = true;   // ... none below 0
    bool all_nonpos = true;   // ... none above 0
    bool has_missing = false;
    uint64_t last_missing = 0;  // the last missing value drawn
    // MAX to OR: the node's occurrences combined among themselves.
    double value = 0;
};

// The symbols of node n.
struct Symbols {
    const ListingGrammar& g;
    int32_t n;
    const int32_t* begin() const { return g.symbols.data() + g.first[static_cast<std::size_t>(n)]; }
    const int32_t* end() const { return g.symbols.data() + g.first[static_cast<std::size_t>(n) + 1]; }
};

bool grouping_free(int32_t rule) {
    return rule == events::kRuleMax || rule == events::kRuleMin || rule == events::kRuleMinNz ||
           rule == events::kRuleMinMag || rule == events::kRuleAnd || rule == events::kRuleOr;
}

class PointFold {
public:
    PointFold(const ListingGrammar& g, int32_t rule, int64_t budget)
        : budget_(budget),
          g_(g),
          rule_(rule),
          info_(static_cast<std::size_t>(g.nodes())),
          sums_(static_cast<std::size_t>(g.nodes()) * 2),
          stamps_(static_cast<std::size_t>(g.nodes()) * 2, 0) {}

    // The values of the occurrences at a point (one per occurrence).
    void at_point(const double* xs) {
        xs_ = xs;
        ++epoch_;
        exponent_ = INT32_MIN;
        ++memo_epoch_;
        for (int32_t n = 0; n < g_.nodes(); ++n) take_info(n);
    }

    // Whether the work done so far stayed within the budget.
    bool within_budget() const { return budget_ >= 0; }
    int64_t budget_left() const { return budget_; }

    double fold(double acc) {
        const int32_t root = g_.nodes() - 1;
        if (grouping_free(rule_)) {
            const NodeInfo& in = info_[static_cast<std::size_t>(root)];
            return in.any_drawn ? combine(acc, in.value, rule_) : acc;
        }
        if (rule_ == events::kRuleAdd) {
            add(root, acc);
            return acc;
        }
        return kept(root, acc);
    }

private:
    void take(NodeInfo& in, double v, bool drawn_in_full, const NodeInfo* child) {
        if (child == nullptr) {
            in.any_drawn = true;
            if (is_not_finite(v)) {
                in.has_missing = true;
                in.last_missing = std::bit_cast<uint64_t>(v);
            } else {
                in.any_present = true;
                if (v != 0) in.all_zero = in.all_negzero = false;
                else if (!std::signbit(v)) in.all_negzero = false;
                if (v < 0) in.all_nonneg = false;
                if (v > 0) in.all_nonpos = false;
            }
        } else {
            in.any_drawn = true;
            in.any_present = in.any_present || child->any_present;
            in.all_zero = in.all_zero && child->all_zero;
            in.all_negzero = in.all_negzero && child->all_negzero;
            in.all_nonneg = in.all_nonneg && child->all_nonneg;
            in.all_nonpos = in.all_nonpos && child->all_nonpos;
            if (child->has_missing) {
                in.has_missing = true;
                in.last_missing = child->last_missing;
            }
        }
        if (grouping_free(rule_)) in.value = drawn_in_full ? combine(in.value, v, rule_) : v;
    }

    void take_info(int32_t n) {
        NodeInfo in;
        for (const int32_t s : Symbols{g_, n}) {
            if (s >= 0) {
                const double x = xs_[s];
                if (drawn_value(x)) take(in, x, in.any_drawn, nullptr);
                continue;
            }
            const NodeInfo& child = info_[static_cast<std::size_t>(~s)];
            if (child.any_drawn) take(in, child.value, in.any_drawn, &child);
        }
        info_[static_cast<std::size_t>(n)] = in;
    }

    // ADD. A present sum s != 0 of exponent e (2^e <= |s| < 2^(e+1), below
    // the highest) is a = s / 2^(e-52), a whole number of 53 bits
    // (eval/add_spacing.h).
    // Moves past this many spacings leave any range: no need to count on.
    static constexpr int64_t kFar = int64_t{1} << 55;

    // A node applied to a sum of the current exponent and a parity: the
    // spacings it moves the sum by in all (k), and the least and most
    // after any of its values (lo, hi; when `any`). Not `valid` when a
    // value is too large to be counted in spacings or the moves go far.
    struct Move {
        int64_t k = 0, lo = 0, hi = 0;
        bool any = false;
        bool valid = true;
    };

    // The spacings value x moves a sum of parity `parity` by.
    bool step(double x, int64_t parity, int64_t* k) const {
        bool halfway = false;
        return add_spacing::spacings_moved(x, exponent_, parity, k, &halfway);
    }

    static void after(Move& m, int64_t lo, int64_t hi) {
        if (!m.any) {
            m.lo = lo;
            m.hi = hi;
            m.any = true;
            return;
        }
        if (lo < m.lo) m.lo = lo;
        if (hi > m.hi) m.hi = hi;
    }

    const Move& move(int32_t n, int64_t parity) {
        const std::size_t at = static_cast<std::size_t>(n) * 2 + static_cast<std::size_t>(parity);
        if (stamps_[at] == epoch_) return sums_[at];
        Move m;
        int64_t p = parity;
        budget_ -= g_.first[static_cast<std::size_t>(n) + 1] - g_.first[static_cast<std::size_t>(n)];
        for (const int32_t s : Symbols{g_, n}) {
            if (s >= 0) {
                const double x = xs_[s];
                if (!drawn_value(x) || is_not_finite(x)) continue;
                int64_t k = 0;
                if (!step(x, p, &k)) {
                    m.valid = false;
                    break;
                }
                m.k += k;
                after(m, m.k, m.k);
                p ^= k & 1;
            } else {
                if (!info_[static_cast<std::size_t>(~s)].any_present) continue;
                const Move& c = move(~s, p);
                if (!c.valid) {
                    m.valid = false;
                    break;
                }
                if (!c.any) continue;
                after(m, m.k + c.lo, m.k + c.hi);
                m.k += c.k;
                p ^= c.k & 1;
            }
            if (m.k > kFar || m.k < -kFar || m.lo < -kFar || m.hi > kFar) {
                m.valid = false;
                break;
            }
        }
        stamps_[at] = epoch_;
        sums_[at] = m;
        return sums_[at];
    }

    void add(int32_t n, double& acc) {
        const NodeInfo& in = info_[static_cast<std::size_t>(n)];
        if (!in.any_drawn) return;
        if (is_not_finite(acc)) {
            if (!in.any_present) {
                if (in.has_missing) acc = std::bit_cast<double>(in.last_missing);
                return;
            }
        } else {
            if (!in.any_present) return;
            if (acc == 0) {
                if (in.all_zero) {
                    acc = std::signbit(acc) && in.all_negzero ? -0.0 : 0.0;
                    return;
                }
            } else if ((acc == DBL_MAX && in.all_nonneg) || (acc == -DBL_MAX && in.all_nonpos)) {
                return;
            } else if (added_at_once(n, acc)) {
                return;
            }
        }
        if ((budget_ -= g_.first[static_cast<std::size_t>(n) + 1] - g_.first[static_cast<std::size_t>(n)]) < 0) return;
        for (const int32_t s : Symbols{g_, n}) {
            if (s < 0) {
                add(~s, acc);
                continue;
            }
            const double x = xs_[s];
            if (drawn_value(x)) acc = combine(acc, x, events::kRuleAdd);
        }
    }

    bool added_at_once(int32_t n, double& acc) {
        using namespace add_spacing;
        const int32_t e = std::ilogb(acc);
        if (!counted_exponent(e) || e == kHighestExponent) return false;
        if (e != exponent_) {
            exponent_ = e;
            ++epoch_;
        }
        const int64_t m = mantissa(acc, e);
        const int64_t a = acc < 0 ? -m : m;
        const Move& mv = move(n, m & 1);
        if (!mv.valid) return false;
        if (mv.any) {
            // Each exact sum lies within half a spacing of the sum it gives:
            // all stay among the numbers of this spacing.
            const int64_t highest = highest_mantissa(e);
            const bool within = a > 0 ? a + mv.lo >= kLowestMantissa && a + mv.hi <= highest
                                      : a + mv.hi <= -kLowestMantissa && a + mv.lo >= -highest;
            if (!within) return false;
        }
        if (mv.k != 0) acc = std::ldexp(static_cast<double>(a + mv.k), e - kMantissaBits);
        return true;
    }

    // MULT: the result of a node for each value it was applied to, kept
    // at this point in a table of fixed size where a later result takes the
    // place of an earlier one of the same slot, so that results that seldom
    // repeat cost no more than the table while those that come back (a
    // product that settled, at 0 or at the largest value) stay found.
    struct Kept {
        uint64_t epoch = 0;  // the point it was kept at (0: none)
        uint64_t bits = 0;   // the value applied to
        int32_t n = -1;
        double result = 0;
    };
    static std::size_t kept_slots(int32_t nodes) {
        const auto wanted = std::max<std::size_t>(std::size_t{1} << 12, 64 * static_cast<std::size_t>(nodes));
        return std::bit_ceil(std::min<std::size_t>(wanted, std::size_t{1} << 16));
    }
    Kept& slot(int32_t n, uint64_t bits) {
        const uint64_t h = (bits * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(n)) * 0xBF58476D1CE4E5B9ull;
        return memo_[static_cast<std::size_t>(h >> 32) & (memo_.size() - 1)];
    }

    double kept(int32_t n, double acc) {
        if (!info_[static_cast<std::size_t>(n)].any_drawn) return acc;
        const uint64_t bits = std::bit_cast<uint64_t>(acc);
        {
            const Kept& k = slot(n, bits);
            if (k.epoch == memo_epoch_ && k.n == n && k.bits == bits) return k.result;
        }
        if ((budget_ -= g_.first[static_cast<std::size_t>(n) + 1] - g_.first[static_cast<std::size_t>(n)]) < 0)
            return acc;
        double r = acc;
        for (const int32_t s : Symbols{g_, n}) {
            if (s < 0) {
                r = kept(~s, r);
                continue;
            }
            const double x = xs_[s];
            if (drawn_value(x)) r = combine(r, x, rule_);
        }
        slot(n, bits) = Kept{memo_epoch_, bits, n, r};
        return r;
    }

    // The symbols that may still be visited; below zero the fold gives up.
    int64_t budget_;
    const ListingGrammar& g_;
    int32_t rule_;
    const double* xs_ = nullptr;
    std::vector<NodeInfo> info_;
    std::vector<Move> sums_;
    std::vector<uint64_t> stamps_;
    uint64_t epoch_ = 0;
    int32_t exponent_ = INT32_MIN;
    std::vector<Kept> memo_ = std::vector<Kept>(rule_ == events::kRuleMult ? kept_slots(g_.nodes()) : 1);
    uint64_t memo_epoch_ = 0;
};

}  // namespace

int32_t ListingGrammar::add_node(const std::vector<int32_t>& list) {
    if (list.size() <= kNodeWidth) {
        symbols.insert(symbols.end(), list.begin(), list.end());
        first.push_back(static_cast<int64_t>(symbols.size()));
        return nodes() - 1;
    }
    // Groups of kNodeWidth, then groups of those, up to one node.
    std::vector<int32_t> level = list;
    while (level.size() > kNodeWidth) {
        std::vector<int32_t> up;
        for (std::size_t i = 0; i < level.size(); i += kNodeWidth) {
            const std::size_t end = std::min(level.size(), i + kNodeWidth);
            symbols.insert(symbols.end(), level.begin() + static_cast<std::ptrdiff_t>(i),
                           level.begin() + static_cast<std::ptrdiff_t>(end));
            first.push_back(static_cast<int64_t>(symbols.size()));
            up.push_back(~(nodes() - 1));
        }
        level = std::move(up);
    }
    symbols.insert(symbols.end(), level.begin(), level.end());
    first.push_back(static_cast<int64_t>(symbols.size()));
    return nodes() - 1;
}

bool fold_listing(const ListingGrammar& grammar, const double* drawn, int64_t points, int32_t rule, int64_t budget,
                  double* series) {
    if (grammar.nodes() <= 0 || points <= 0) return true;
    PointFold fold(grammar, rule, budget);
    const std::size_t d = grammar.values.size();
    std::vector<double> xs(d);
    std::vector<double> folded(series, series + points);
    for (int64_t p = 0; p < points && fold.within_budget(); ++p) {
        bool any = false;
        for (std::size_t o = 0; o < d; ++o) {
            xs[o] = drawn[static_cast<int64_t>(o) * points + p];
            any = any || drawn_value(xs[o]);
        }
        if (!any) continue;
        fold.at_point(xs.data());
        folded[static_cast<std::size_t>(p)] = fold.fold(series[p]);
        // Points that go on as the first ones went would spend past it.
        const double spent = static_cast<double>(budget) - static_cast<double>(fold.budget_left());
        if (p >= 7 && spent / static_cast<double>(p + 1) * static_cast<double>(points) > static_cast<double>(budget))
            return false;
    }
    if (!fold.within_budget()) return false;
    std::copy(folded.begin(), folded.end(), series);
    return true;
}

}  // namespace qor::eval
