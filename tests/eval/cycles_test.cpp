// The cycle check of a key that names a definition: against reachability
// worked out here over the test's own list of edges, with and without the
// definitions kept settled, and the number of definitions it looks at over
// a chain evaluated definition by definition.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "eval/cycles.h"
#include "eval/evaluate_status.h"
#include "events/members.h"
#include "tests/eval/eval_fixture.h"

namespace qor::eval {
namespace {

using testing::Axis;
using testing::key_item;

class Cycles : public testing::EvalTest {};

// Whether `to` is reached from `from` over the edges (itself included).
bool reached(const std::vector<std::vector<int>>& edges, int from, int to) {
    std::vector<bool> seen(edges.size(), false);
    std::vector<int> pending{from};
    while (!pending.empty()) {
        const int v = pending.back();
        pending.pop_back();
        if (v == to) return true;
        if (seen[static_cast<std::size_t>(v)]) continue;
        seen[static_cast<std::size_t>(v)] = true;
        for (int w : edges[static_cast<std::size_t>(v)]) pending.push_back(w);
    }
    return false;
}

// KALMARKs whose keys name each other by a table of edges (chains, loops,
// loops hanging off chains, a definition naming itself), and a COMB that
// some of them name, marked as being evaluated as it is while its members
// are. For every key of every definition (marked as being drawn) the check
// answers whether the definition named leads to the one drawn or to the
// COMB.
TEST_F(Cycles, AKeyLeadsBackExactlyWhenItsReferencesReachADefinitionInProgress) {
    const int n = 12;
    const int comb = n;  // the COMB's number among the nodes
    struct Graph {
        const char* what;
        std::vector<std::vector<int>> edges;  // per KALMARK: the nodes its keys name
    };
    std::vector<Graph> graphs = {
        {"chain", {{}, {0}, {1}, {2}, {3}, {4}, {5}, {6}, {7}, {8}, {9}, {10}}},
        {"one loop", {{11}, {0}, {1}, {2}, {3}, {4}, {5}, {6}, {7}, {8}, {9}, {10}}},
        {"loops off a chain", {{1}, {0}, {1}, {2}, {5}, {3}, {5}, {6}, {7, 9}, {8}, {9}, {11}}},
        {"into the COMB", {{comb}, {0}, {1}, {2}, {3}, {4}, {}, {6}, {7}, {6, 8}, {9}, {10}}},
        {"branches and joins", {{}, {0}, {0}, {1, 2}, {3}, {3, 4}, {5, 1}, {6}, {7, 2}, {8, 0}, {9, 11}, {10}}},
    };
    // A pseudo-random graph: each definition names up to three others.
    Graph random{"random", std::vector<std::vector<int>>(static_cast<std::size_t>(n))};
    uint64_t x = 88172645463325252ull;
    for (int v = 0; v < n; ++v) {
        for (int e = 0; e < 3; ++e) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            if (x % 3 != 0) random.edges[static_cast<std::size_t>(v)].push_back(static_cast<int>(x % (n + 1)));
        }
    }
    graphs.push_back(random);

    int checked = 0;
    int cycles = 0;
    for (const Graph& g : graphs) {
        repo_ = events::zevt_repo_new(nullptr);
        repo_->kind = events::kRepoKindKalmark;
        auto name = [](int v) { return "K" + std::to_string(v); };
        std::vector<events::EventDef*> defs;
        for (int v = 0; v < n; ++v) defs.push_back(simple(name(v).c_str(), {3}));
        const events::EventKeyItem none = key_item(nullptr);
        events::zevt_create_comb(repo_, nullptr, "C", &none);
        events::EventDef* c = repo_->last;
        for (int v = 0; v < n; ++v) {
            defs[static_cast<std::size_t>(v)]->cls = events::kClassKalmark;
            for (int w : g.edges[static_cast<std::size_t>(v)]) {
                const std::string target = w == comb ? "C" : name(w);
                const events::EventKeyItem item = key_item(target.c_str());
                ASSERT_EQ(events::zevt_add_key(repo_, name(v).c_str(), &item, 0), 0) << g.what << " " << target;
            }
        }
        std::vector<std::vector<int>> edges = g.edges;
        edges.emplace_back();  // the COMB names nothing
        c->in_progress = 1;
        for (bool settled : {false, true}) {
            std::optional<SettledDefinitions> keep;
            if (settled) keep.emplace();
            for (int v = 0; v < n; ++v) {
                events::EventDef* d = defs[static_cast<std::size_t>(v)];
                d->in_progress = 1;
                for (int w : g.edges[static_cast<std::size_t>(v)]) {
                    const events::EventDef* outer = w == comb ? c : defs[static_cast<std::size_t>(w)];
                    const bool want = reached(edges, w, v) || reached(edges, w, comb);
                    EXPECT_EQ(leads_to_in_progress(d, outer, repo_), want)
                        << g.what << ": K" << v << " naming node " << w << (settled ? " settled" : "");
                    ++checked;
                    cycles += want;
                }
                d->in_progress = 0;
            }
        }
        c->in_progress = 0;
    }
    EXPECT_GT(checked, 150);
    EXPECT_GT(cycles, 40);
    EXPECT_LT(cycles, checked - 40);
}

// A chain of KALMARKs, each keyed to the one before, evaluated definition
// by definition as an output writer evaluates them: while the definitions
// are kept settled, the check looks at each definition's keys once, where
// checking each key afresh looks at the whole chain below it.
TEST_F(Cycles, AChainEvaluatedWhileSettledIsCheckedOncePerDefinition) {
    const int32_t depth = 3000;
    repo_->kind = events::kRepoKindKalmark;
    std::vector<events::EventDef*> chain;
    chain.push_back(simple("X0", {3}));
    for (int32_t i = 1; i <= depth; ++i) {
        const std::string below = "X" + std::to_string(i - 1);
        chain.push_back(simple(("X" + std::to_string(i)).c_str(), {}, events::kTimingDate, below.c_str()));
    }
    for (events::EventDef* d : chain) d->cls = events::kClassKalmark;
    events::zevt_finalize_all(repo_, nullptr);
    Axis days("DAY", 0, 6);
    for (int round = 0; round < 2; ++round) {
        const int64_t before = cycle_check_visits();
        {
            const SettledDefinitions settled;
            for (int32_t i = 0; i <= depth; ++i) {
                const std::vector<double> s = eval(chain[static_cast<std::size_t>(i)], days);
                ASSERT_EQ(s, i <= 128 ? (std::vector<double>{0, 0, 0, 1, 0, 0}) : std::vector<double>(6, 0.0)) << i;
                ASSERT_EQ(status_, i <= 128 ? kEvalOk : kEvalNotResolvable) << i;
            }
        }
        EXPECT_LE(cycle_check_visits() - before, depth + 1) << "round " << round;
    }
    EXPECT_EQ(count(883, 603), 0);
}

}  // namespace
}  // namespace qor::eval
