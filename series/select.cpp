#include "series/select.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "host/convert.h"

namespace qor {

namespace {

// With weights, a target counts as equal to a cumulative weight c when it
// lies between c and c * (1 + 2^-42).
constexpr double kTolerance = 1.0000000000002274;
constexpr double kHuge = 1.7976931348623157e308;

int32_t g_depth_limit = -1;

// The arrays moved together: values, optional weights, optional payload.
template <typename Idx>
struct Arrays {
    double* v;
    double* w;           // null without weights
    uint8_t* payload;    // null without payload
    std::size_t size;    // bytes per payload element
    uint8_t* scratch;
    double scale;        // n / sum of weights

    void swap(Idx i, Idx j) {
        std::swap(v[i], v[j]);
        if (w != nullptr) std::swap(w[i], w[j]);
        if (payload != nullptr && i != j) {
            uint8_t* a = payload + static_cast<std::size_t>(i) * size;
            uint8_t* b = payload + static_cast<std::size_t>(j) * size;
            std::memcpy(scratch, a, size);
            std::memcpy(a, b, size);
            std::memcpy(b, scratch, size);
        }
    }
    double weight(Idx i) const { return w != nullptr ? w[i] * scale : 1.0; }
    double weight_sum(Idx lo, Idx end) const {
        if (w == nullptr) return static_cast<double>(end - lo);
        double s = 0.0;
        for (Idx i = lo; i < end; ++i) s += w[i] * scale;
        return s;
    }
};

// The order of the end phase: every NaN is one group of its own, below every
// number (missing values order first), so each round peels at least one
// value. For numbers these are < and ==.
inline bool orders_below(double x, double y) { return x < y || (x != x && y == y); }
inline bool same_group(double x, double y) { return x == y || (x != x && y != y); }

inline double median3(double a, double b, double c) {
    if (a < b) return b < c ? b : (a < c ? c : a);
    return a < c ? a : (b < c ? c : b);
}

// The selection state of one call. Plain is true without weights and
// payload, where only the values move.
template <typename Idx, int Cap, bool Plain>
class Selector {
public:
    Selector(Idx n, const Arrays<Idx>& arr, int32_t rank_count, const double* ranks, double* out, double* next)
        : n_(n), nd_(static_cast<double>(n)), a_(arr), rank_count_(rank_count), ranks_(ranks), out_(out),
          next_(next), weighted_(arr.w != nullptr) {
        Idx levels = 0;
        for (Idx m = n; m > 1; m /= 2) ++levels;
        depth_limit_ = g_depth_limit >= 0 ? g_depth_limit : 2 * static_cast<int32_t>(levels) + 4;
    }

    int32_t run() {
        Entry small[Cap];
        std::unique_ptr<Entry[]> large;
        stack_ = small;
        if (rank_count_ > Cap) {
            large.reset(new (std::nothrow) Entry[static_cast<std::size_t>(rank_count_) + 1]);
            if (!large) return kSelectBadArguments;
            stack_ = large.get();
        }
        if (ranks_[0] <= 0.0 || ranks_[rank_count_ - 1] >= nd_ - 1.0) {
            if (end_phase()) return kSelectOk;
        } else {
            push({0, n_ - 1, 0, rank_count_ - 1, 0.0, 0});
        }
        interior();
        return kSelectOk;
    }

private:
    struct Entry {
        Idx lo, hi;
        int32_t a, b;  // first and last rank index
        double base;   // count (scaled weight) of the values below the range
        int32_t depth;
    };

    void push(const Entry& e) { stack_[top_++] = e; }

    void resolve(int32_t k, double value, double next) {
        out_[k] = value;
        if (next_ != nullptr) next_[k] = next;
    }

    void swap(Idx i, Idx j) {
        if constexpr (Plain) std::swap(a_.v[i], a_.v[j]);
        else a_.swap(i, j);
    }

    // Straight insertion: a value moves left only past strictly larger ones.
    void insertion_sort(Idx lo, Idx hi) {
        double* v = a_.v;
        for (Idx i = lo + 1; i <= hi; ++i) {
            if constexpr (Plain) {
                const double x = v[i];
                Idx j = i;
                while (j > lo && v[j - 1] > x) {
                    v[j] = v[j - 1];
                    --j;
                }
                v[j] = x;
            } else {
                for (Idx j = i; j > lo && v[j - 1] > v[j]; --j) swap(j - 1, j);
            }
        }
    }

    // Three-way partition around p, equal values kept at the ends: from lo
    // the equal values of the left scan, the values below p up to *less_end
    // (exclusive), the values above p up to *greater_last (inclusive), then
    // the equal values of the right scan. Returns the start of the values
    // below p.
    Idx partition(Idx lo, Idx hi, double p, Idx* less_end, Idx* greater_last) {
        double* v = a_.v;
        Idx a = lo, b = lo, c = hi, d = hi;
        for (;;) {
            while (b <= c && v[b] <= p) {
                if (v[b] == p) {
                    swap(a, b);
                    ++a;
                }
                ++b;
            }
            while (c >= b && v[c] >= p) {
                if (v[c] == p) {
                    swap(c, d);
                    --d;
                }
                --c;
            }
            if (b > c) break;
            swap(b, c);
            ++b;
            --c;
        }
        *less_end = b;
        *greater_last = d;
        return a;
    }

    double pivot(Idx lo, Idx hi) const {
        const double* v = a_.v;
        const Idx s = hi - lo + 1;
        const Idx c = lo + s / 2;
        if (s <= 40) return median3(v[lo], v[c], v[hi]);
        const Idx e = s / 8, q = s / 4;
        return median3(median3(v[lo], v[lo + e], v[lo + q]), median3(v[c - e], v[c], v[c + e]),
                       median3(v[hi - q], v[hi - e], v[hi]));
    }

    // Median of medians of five: a pivot with a guaranteed share on both
    // sides, for ranges whose partitions keep coming out lopsided.
    double guaranteed_pivot(Idx lo, Idx hi) {
        Idx g = 0;
        for (Idx i = lo; i + 4 <= hi; i += 5) {
            insertion_sort(i, i + 4);
            swap(lo + g, i + 2);
            ++g;
        }
        return select_value(lo, lo + g - 1, g / 2);
    }

    // The value at sorted position k of the range (values only).
    double select_value(Idx lo, Idx hi, Idx k) {
        for (;;) {
            if (hi - lo + 1 <= 10) {
                insertion_sort(lo, hi);
                return a_.v[lo + k];
            }
            const double p = guaranteed_pivot(lo, hi);
            Idx less_end, greater_last;
            const Idx less = partition(lo, hi, p, &less_end, &greater_last);
            const Idx below = less_end - less;
            const Idx equal = (less - lo) + (hi - greater_last);
            if (k < below) {
                lo = less;
                hi = less_end - 1;
            } else if (k < below + equal) {
                return p;
            } else {
                k -= below + equal;
                lo = less_end;
                hi = greater_last;
            }
        }
    }

    bool equal_weight(double t, double c) const { return t >= c && t <= c * kTolerance; }

    // Returns true when every rank was resolved; otherwise the remaining
    // window is on the stack.
    bool end_phase() {
        Idx lo = 0, hi = n_ - 1;
        double bottom_count = 0.0, top_count = 0.0;
        int32_t ra = 0, rb = rank_count_ - 1;
        bool have_top = false;
        double top_peeled = 0.0;  // smallest value peeled at the top so far
        Idx min_pos[Cap], max_pos[Cap];
        for (;;) {
            if (lo > hi) {
                // Only reachable through rounding of scaled weights: what is
                // left lies at the top.
                const double last = have_top ? top_peeled : a_.v[n_ - 1];
                for (int32_t k = ra; k <= rb; ++k) resolve(k, last, last);
                return true;
            }
            bool bottom = ranks_[ra] <= bottom_count;
            bool top = ranks_[rb] >= nd_ - 1.0 - top_count;
            if (!bottom && !top) {
                push({lo, hi, ra, rb, bottom_count, 0});
                return false;
            }
            const double* v = a_.v;
            double m = v[lo], m2 = 0.0, big = v[lo];
            bool have_m2 = false;
            Idx min_count = 0, max_count = 0;
            for (Idx i = lo; i <= hi; ++i) {
                const double x = v[i];
                if (bottom) {
                    if (orders_below(x, m)) {
                        m2 = m;
                        have_m2 = true;
                        m = x;
                        min_count = 0;
                    }
                    if (same_group(x, m)) {
                        if (min_count < Cap) min_pos[min_count] = i;
                        ++min_count;
                    } else if (!have_m2 || orders_below(x, m2)) {
                        m2 = x;
                        have_m2 = true;
                    }
                }
                if (top) {
                    if (orders_below(big, x)) {
                        big = x;
                        max_count = 0;
                    }
                    if (same_group(x, big)) {
                        if (max_count < Cap) max_pos[max_count] = i;
                        ++max_count;
                    }
                }
            }
            // A window of equal values is peeled once, from the bottom.
            if (bottom && top && same_group(m, big)) top = false;

            if (bottom) {
                if (min_count <= Cap) {
                    for (Idx k = 0; k < min_count; ++k) {
                        const Idx dst = lo + k;
                        swap(dst, min_pos[k]);
                        if (top) {
                            for (Idx j = 0; j < max_count && j < Cap; ++j)
                                if (max_pos[j] == dst) max_pos[j] = min_pos[k];
                        }
                    }
                } else {
                    Idx dst = lo;
                    for (Idx i = lo; i <= hi; ++i)
                        if (same_group(v[i], m)) swap(dst++, i);
                }
            }
            const Idx new_lo = bottom ? lo + min_count : lo;
            if (top) {
                if (max_count <= Cap && !(bottom && min_count > Cap)) {
                    // Largest position first, so each move leaves the
                    // positions still to move untouched.
                    for (Idx i = 1; i < max_count; ++i)
                        for (Idx j = i; j > 0 && max_pos[j - 1] < max_pos[j]; --j) std::swap(max_pos[j - 1], max_pos[j]);
                    for (Idx k = 0; k < max_count; ++k) swap(hi - k, max_pos[k]);
                } else {
                    Idx dst = hi;
                    for (Idx i = hi; i >= new_lo; --i) {
                        if (same_group(v[i], big)) swap(dst--, i);
                        if (i == 0) break;
                    }
                }
            }
            const Idx new_hi = top ? hi - max_count : hi;

            if (bottom) {
                bottom_count += a_.weight_sum(lo, new_lo);
                while (ra <= rb && bottom_count >= ranks_[ra] + 1.0) {
                    const double r = ranks_[ra];
                    double nx = m;
                    if (!(bottom_count >= r + 2.0 || r == nd_ - 1.0)) nx = have_m2 ? m2 : (have_top ? top_peeled : m);
                    resolve(ra, m, nx);
                    ++ra;
                }
            }
            if (top) {
                const double before = top_count;
                top_count += a_.weight_sum(new_hi + 1, hi + 1);
                // A rank belongs to the values equal to M when the count below
                // them (n - U) is short of its target; with whole counts that is
                // U >= n - r, and it stays right for fractional scaled weights.
                while (rb >= ra && top_count > nd_ - ranks_[rb] - 1.0) {
                    const double r = ranks_[rb];
                    double nx = big;
                    if (r + 2.0 > nd_ - before && before != 0.0 && have_top) nx = top_peeled;
                    resolve(rb, big, nx);
                    --rb;
                }
                top_peeled = big;
                have_top = true;
            }
            if (ra > rb) return true;
            lo = new_lo;
            hi = new_hi;
        }
    }

    // Ranks of a range of at most 10 values, sorted.
    void resolve_small(const Entry& e) {
        const double* v = a_.v;
        if (!weighted_) {
            for (int32_t k = e.a; k <= e.b; ++k) {
                Idx off = static_cast<Idx>(trunc_i64(ranks_[k] + 1.0 - e.base)) - 1;
                if (off < 0) off = 0;
                if (off > e.hi - e.lo) off = e.hi - e.lo;
                const Idx pos = e.lo + off;
                resolve(k, v[pos], pos < e.hi ? v[pos + 1] : v[pos]);
            }
            return;
        }
        Idx i = e.lo;
        double cum = e.base;
        for (int32_t k = e.a; k <= e.b; ++k) {
            const double t = ranks_[k] + 1.0;
            for (;;) {
                if (i > e.hi) {
                    resolve(k, v[e.hi], v[e.hi]);
                    break;
                }
                const double w = a_.weight(i);
                const double r = t - cum;
                if (w > r) {
                    resolve(k, v[i], v[i]);
                    break;
                }
                if (r <= w * kTolerance) {
                    resolve(k, v[i], i < e.hi ? v[i + 1] : v[i]);
                    break;
                }
                cum += w;
                ++i;
            }
        }
    }

    void interior() {
        const double* v = a_.v;
        while (top_ > 0) {
            const Entry e = stack_[--top_];
            const Idx s = e.hi - e.lo + 1;
            if (s == 1) {
                for (int32_t k = e.a; k <= e.b; ++k) resolve(k, v[e.lo], v[e.lo]);
                continue;
            }
            if (s <= 10) {
                insertion_sort(e.lo, e.hi);
                resolve_small(e);
                continue;
            }
            const double p = e.depth < depth_limit_ ? pivot(e.lo, e.hi) : guaranteed_pivot(e.lo, e.hi);
            Idx less_end, greater_last;
            const Idx less = partition(e.lo, e.hi, p, &less_end, &greater_last);
            const double t1 = e.base + a_.weight_sum(less, less_end);
            const double t2 = t1 + a_.weight_sum(e.lo, less) + a_.weight_sum(greater_last + 1, e.hi + 1);

            bool have_below = false, have_above = false;
            double below = -kHuge, above = kHuge;
            int32_t left_a = e.a, left_b = e.a - 1, right_a = e.b + 1;
            for (int32_t k = e.a; k <= e.b; ++k) {
                const double t = ranks_[k] + 1.0;
                int where;  // 0 left, 1 at t1, 2 between, 3 at t2, 4 right
                if (weighted_) {
                    if (equal_weight(t, t1)) where = 1;
                    else if (t < t1) where = 0;
                    else if (equal_weight(t, t2)) where = 3;
                    else if (t < t2) where = 2;
                    else where = 4;
                } else {
                    where = t < t1 ? 0 : t == t1 ? 1 : t < t2 ? 2 : t == t2 ? 3 : 4;
                }
                switch (where) {
                case 0:
                    left_b = k;
                    break;
                case 1:
                    if (!have_below) {
                        // Seeded from the range itself, so an infinite value is found too.
                        if (less < less_end) below = v[less];
                        for (Idx i = less; i < less_end; ++i)
                            if (v[i] > below) below = v[i];
                        have_below = true;
                    }
                    resolve(k, below, p);
                    break;
                case 2:
                    resolve(k, p, p);
                    break;
                case 3:
                    if (!have_above) {
                        if (less_end <= greater_last) above = v[less_end];
                        for (Idx i = less_end; i <= greater_last; ++i)
                            if (v[i] < above) above = v[i];
                        have_above = true;
                    }
                    resolve(k, p, above);
                    break;
                default:
                    if (right_a > k) right_a = k;
                    break;
                }
            }
            if (left_b >= left_a) side(less, less_end - 1, left_a, left_b, e.base, e.depth + 1, p);
            if (right_a <= e.b) side(less_end, greater_last, right_a, e.b, t2, e.depth + 1, p);
        }
    }

    void side(Idx lo, Idx hi, int32_t a, int32_t b, double base, int32_t depth, double p) {
        if (hi < lo) {
            // An empty side receives ranks only through rounding of weights.
            for (int32_t k = a; k <= b; ++k) resolve(k, p, p);
        } else if (hi == lo) {
            for (int32_t k = a; k <= b; ++k) resolve(k, a_.v[lo], a_.v[lo]);
        } else {
            push({lo, hi, a, b, base, depth});
        }
    }

    Idx n_;
    double nd_;
    Arrays<Idx> a_;
    int32_t rank_count_;
    const double* ranks_;
    double* out_;
    double* next_;
    bool weighted_;
    int32_t depth_limit_ = 0;
    Entry* stack_ = nullptr;
    int32_t top_ = 0;
};

template <typename Idx, int Cap>
int32_t select_ranks(Idx n, double* values, double* weights, int32_t rank_count, const double* ranks, double* out,
                     double* next_out, void* payload, int32_t element_size, void* scratch) {
    if (n < 1 || values == nullptr || rank_count < 1 || ranks == nullptr || out == nullptr)
        return kSelectBadArguments;
    if (!(ranks[0] >= -1.0)) return kSelectBadArguments;
    for (int32_t k = 1; k < rank_count; ++k)
        if (!(ranks[k] >= ranks[k - 1])) return kSelectBadArguments;
    // Ranks at or beyond n are refused with weights too.
    if (!(ranks[rank_count - 1] <= static_cast<double>(n) - 1.0)) return kSelectBadArguments;
    if (payload != nullptr && (scratch == nullptr || element_size < 1)) return kSelectBadArguments;

    for (int32_t k = 0; k < rank_count; ++k) out[k] = ranks[k] + 1.0;
    Arrays<Idx> arr{values, weights, static_cast<uint8_t*>(payload), static_cast<std::size_t>(element_size),
                    static_cast<uint8_t*>(scratch), 1.0};
    if (weights != nullptr) {
        // Four accumulators; the order of the additions is not promised.
        double s[4] = {0.0, 0.0, 0.0, 0.0};
        Idx i = 0;
        for (; i + 4 <= n; i += 4)
            for (int j = 0; j < 4; ++j) s[j] += weights[i + j];
        for (; i < n; ++i) s[0] += weights[i];
        const double sum = (s[0] + s[1]) + (s[2] + s[3]);
        if (!(sum > 1e-12)) return kSelectNoWeight;
        arr.scale = static_cast<double>(n) / sum;
    }
    if (weights == nullptr && payload == nullptr)
        return Selector<Idx, Cap, true>(n, arr, rank_count, ranks, out, next_out).run();
    return Selector<Idx, Cap, false>(n, arr, rank_count, ranks, out, next_out).run();
}

}  // namespace

QOR_PROCESSOR_VARIANTS int32_t zts_select_ranks(int32_t n, double* values, double* weights,
                                                                    int32_t rank_count, const double* ranks,
                                                                    double* out, double* next_out, void* payload,
                                                                    int32_t element_size, void* scratch) {
    return select_ranks<int32_t, 32>(n, values, weights, rank_count, ranks, out, next_out, payload, element_size,
                                     scratch);
}

QOR_PROCESSOR_VARIANTS int32_t zts_select_ranks64(int64_t n, double* values, double* weights,
                                                                      int32_t rank_count, const double* ranks,
                                                                      double* out, double* next_out, void* payload,
                                                                      int32_t element_size, void* scratch) {
    return select_ranks<int64_t, 66>(n, values, weights, rank_count, ranks, out, next_out, payload, element_size,
                                     scratch);
}

namespace series {
void set_select_depth_limit(int32_t limit) { g_depth_limit = limit; }
}  // namespace series

}  // namespace qor
