// A listing of occurrences given as a grammar, and its drawing folded point
// by point. Definitions that name each other by many paths list the same
// few occurrences over and over: the listing of a definition is that of its
// parts one after the other, so it is kept as nodes that name occurrences
// and earlier nodes, never written out. At each point of the axis the
// values the occurrences give there are combined in the listing's order,
// bit for bit as drawing them one after the other combines them, in time
// that grows with the nodes and not with the listing:
//   - MAX, MIN, MINNZ, MINMAG, AND and OR take the same result however the
//     listing is grouped, so each node's result is taken once per point;
//   - ADD moves a sum among numbers of one spacing by whole spacings, each
//     addition by its value rounded to the spacing (a value halfway by the
//     parity of the sum before it): a node moves a sum of one spacing and
//     parity by the same number of spacings, which is taken once per point,
//     spacing and parity while the sums stay among numbers of that spacing;
//   - MULT keeps the result of each node for each value it was applied to.
#pragma once

#include <cstdint>
#include <vector>

namespace qor::eval {

struct ListingGrammar {
    // The distinct occurrences.
    std::vector<double> values;
    std::vector<int32_t> kinds;
    // Node n lists symbols[first[n]] to symbols[first[n + 1] - 1]: a symbol
    // s >= 0 is occurrence s, one below zero node ~s, a node named only by
    // later ones. The last node is the whole listing.
    std::vector<int64_t> first{0};
    std::vector<int32_t> symbols;

    int32_t nodes() const { return static_cast<int32_t>(first.size()) - 1; }
    int32_t occurrences() const { return static_cast<int32_t>(values.size()); }
    // Appends a node listing `list` (occurrences and earlier nodes), split
    // into nodes of a few symbols each, so that no node is long; its number.
    int32_t add_node(const std::vector<int32_t>& list);
};

// The bits of a value an occurrence does not give a point: a NaN no
// drawing writes (the coded missing values lie elsewhere).
inline constexpr uint64_t kNotDrawnBits = 0x7FF80000000D1E57ull;

// Combines into series[p] (p below `points`), by `rule` (1 to 8) as drawing
// the occurrences in the listing's order would, the value drawn[o * points
// + p] each occurrence o gives there (kNotDrawnBits: none). The last node
// of `grammar` is the listing. Values that no shortcut takes at once are
// combined one at a time; when that would visit more than `budget`
// symbols in all, it gives up: false, and the series is left as it was.
bool fold_listing(const ListingGrammar& grammar, const double* drawn, int64_t points, int32_t rule, int64_t budget,
                  double* series);

}  // namespace qor::eval
