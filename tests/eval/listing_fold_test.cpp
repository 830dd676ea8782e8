// Folding a listing given as a grammar. For random grammars (nodes naming
// occurrences and earlier nodes, empty ones, long ones split into trees)
// and lattices whose listings run to tens of thousands, with values that
// make sums round, land halfway between two sums, cross powers of two up
// and down, saturate, stay zero with either sign, meet missing values of
// several kinds and points an occurrence does not reach, every rule must
// give bit for bit what combining the listing written out, one value at a
// time, gives.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <random>
#include <string>
#include <vector>

#include "eval/listing_fold.h"
#include "eval/rules.h"
#include "events/store.h"
#include "host/missing.h"

namespace qor::eval {
namespace {

const double kNotDrawn = std::bit_cast<double>(kNotDrawnBits);

const double kValues[] = {0.5,      1.5,      -0.5,    2.5,     0.25,         0.1,       -0.1,
                          1.0 / 3,  0.0,      -0.0,    1e300,   -1e300,       DBL_MAX,   3e-320,
                          -3e-320,  0x1p52,   -0x1p53, 1.0,     -1.0,         0.75,      1 + 0x1p-52,
                          0x1p-60,  -0x1p-1,  7.0,     missing_value(), MissingValue::letter('A'), kNotDrawn,
                          kNotDrawn, kNotDrawn, kNotDrawn};
const double kStarts[] = {missing_value(), 0.0,  -0.0,     0x1p52,   0x1p52 + 1, -(0x1p53 - 3), 0x1p53 - 1,
                          1e308,           DBL_MAX, -DBL_MAX, 1.0,     -0.5,       3e-320,        -0x1p-1022};

void expand(const ListingGrammar& g, int32_t n, std::vector<int32_t>* out) {
    for (int64_t i = g.first[static_cast<std::size_t>(n)]; i < g.first[static_cast<std::size_t>(n) + 1]; ++i) {
        const int32_t s = g.symbols[static_cast<std::size_t>(i)];
        if (s >= 0) out->push_back(s);
        else expand(g, ~s, out);
    }
}

// Folds every point of a grammar for every rule and compares with the
// listing written out.
void compare(const ListingGrammar& g, std::mt19937_64& random, int64_t points, const std::string& what) {
    std::vector<int32_t> listing;
    expand(g, g.nodes() - 1, &listing);
    const std::size_t d = g.values.size();
    // Values a point takes from a few of the palette's, so that one
    // occurrence's value recurs across points and occurrences.
    std::vector<double> drawn(d * static_cast<std::size_t>(points));
    for (std::size_t o = 0; o < d; ++o) {
        const double usual = kValues[random() % std::size(kValues)];
        for (int64_t p = 0; p < points; ++p)
            drawn[o * static_cast<std::size_t>(points) + static_cast<std::size_t>(p)] =
                random() % 3 == 0 ? kValues[random() % std::size(kValues)] : usual;
    }
    std::vector<double> start(static_cast<std::size_t>(points));
    for (double& s : start) s = kStarts[random() % std::size(kStarts)];
    for (int32_t rule = events::kRuleAdd; rule <= events::kRuleOr; ++rule) {
        std::vector<double> want = start;
        for (int64_t p = 0; p < points; ++p)
            for (const int32_t o : listing) {
                const double x = drawn[static_cast<std::size_t>(o) * static_cast<std::size_t>(points) +
                                       static_cast<std::size_t>(p)];
                if (std::bit_cast<uint64_t>(x) == kNotDrawnBits) continue;
                int32_t status = 0;
                want[static_cast<std::size_t>(p)] = zevt_eval_rule(want[static_cast<std::size_t>(p)], x, rule, &status);
            }
        std::vector<double> got = start;
        EXPECT_TRUE(fold_listing(g, drawn.data(), points, rule, INT64_MAX, got.data()));
        for (std::size_t p = 0; p < got.size(); ++p)
            ASSERT_EQ(std::bit_cast<uint64_t>(got[p]), std::bit_cast<uint64_t>(want[p]))
                << what << " rule " << rule << " point " << p << " from " << start[p] << ": " << got[p]
                << " against " << want[p] << " (" << listing.size() << " listed)";
    }
}

TEST(ListingFold, RandomGrammarsGiveWhatTheListingWrittenOutGives) {
    std::mt19937_64 random(54);
    int64_t listed = 0;
    for (int round = 0; round < 300; ++round) {
        ListingGrammar g;
        const auto d = static_cast<int32_t>(1 + random() % 6);
        for (int32_t o = 0; o < d; ++o) {
            g.values.push_back(static_cast<double>(o));
            g.kinds.push_back(0);
        }
        const int nodes = 1 + static_cast<int>(random() % 12);
        int64_t length = 0;
        std::vector<int64_t> lengths;
        for (int n = 0; n < nodes; ++n) {
            std::vector<int32_t> list;
            const std::size_t width = random() % 8 == 0 ? 9 + random() % 30 : random() % 6;
            int64_t own = 0;
            for (std::size_t k = 0; k < width; ++k) {
                if (!lengths.empty() && random() % 2 == 0) {
                    const std::size_t child = random() % lengths.size();
                    list.push_back(~static_cast<int32_t>(child));
                    own += lengths[child];
                } else {
                    list.push_back(static_cast<int32_t>(random() % static_cast<uint64_t>(d)));
                    own += 1;
                }
            }
            if (own > 20000) list.clear();
            // Long lists are split into nodes of a few symbols: every node
            // made gets its length.
            const int32_t from = g.nodes();
            const int32_t added = g.add_node(list);
            for (int32_t m = from; m <= added; ++m) {
                int64_t n_length = 0;
                for (int64_t i = g.first[static_cast<std::size_t>(m)]; i < g.first[static_cast<std::size_t>(m) + 1]; ++i) {
                    const int32_t s = g.symbols[static_cast<std::size_t>(i)];
                    n_length += s >= 0 ? 1 : lengths[static_cast<std::size_t>(~s)];
                }
                lengths.push_back(n_length);
            }
            length = lengths.back();
        }
        listed += length;
        compare(g, random, 12, "round " + std::to_string(round));
    }
    EXPECT_GT(listed, 5000);
}

// A lattice n_i = n_(i-1) n_(i-2) over two or three occurrences lists
// them tens of thousands of times, alternating: sums cross many powers of
// two and meet halfway cases on the way.
TEST(ListingFold, ALatticeGivesWhatItsListingWrittenOutGives) {
    std::mt19937_64 random(49);
    for (int round = 0; round < 12; ++round) {
        ListingGrammar g;
        const auto d = static_cast<int32_t>(2 + round % 2);
        for (int32_t o = 0; o < d; ++o) {
            g.values.push_back(static_cast<double>(o));
            g.kinds.push_back(0);
        }
        const int32_t a = g.add_node({0});
        int32_t b = g.add_node(d == 3 ? std::vector<int32_t>{1, 2} : std::vector<int32_t>{1});
        int32_t before = a;
        for (int i = 2; i < 20; ++i) {
            const int32_t next = g.add_node({~b, ~before});
            before = b;
            b = next;
        }
        compare(g, random, 16, "lattice " + std::to_string(round));
    }
}

// Values combined one at a time past the budget: the fold gives up and
// leaves the series as it was, for the listing to be drawn as it is.
TEST(ListingFold, PastItsBudgetTheFoldLeavesTheSeriesAsItWas) {
    ListingGrammar g;
    g.values = {0, 1};
    g.kinds = {0, 0};
    int32_t before = g.add_node({0});
    int32_t last = g.add_node({1});
    for (int i = 0; i < 20; ++i) {
        const int32_t next = g.add_node({~last, ~before});
        before = last;
        last = next;
    }
    const int64_t points = 4;
    // Products that change at every step, kept apart from one another.
    const std::vector<double> drawn = {1 + 0x1p-30, 1 + 0x1p-30, 1 + 0x1p-30, 1 + 0x1p-30,
                                       1 - 0x1p-29, 1 - 0x1p-29, 1 - 0x1p-29, 1 - 0x1p-29};
    const std::vector<double> start = {1.5, missing_value(), -2.0, 0.75};
    std::vector<double> series = start;
    EXPECT_FALSE(fold_listing(g, drawn.data(), points, events::kRuleMult, 1000, series.data()));
    for (std::size_t p = 0; p < series.size(); ++p)
        EXPECT_EQ(std::bit_cast<uint64_t>(series[p]), std::bit_cast<uint64_t>(start[p])) << p;
    EXPECT_TRUE(fold_listing(g, drawn.data(), points, events::kRuleMult, INT64_MAX, series.data()));
    EXPECT_NE(series[0], start[0]);
}

}  // namespace
}  // namespace qor::eval
