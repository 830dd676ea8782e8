// Occurrence collection: timing values with and without PERIOD, the keys of
// every kind, references through several levels with their messages, and
// cycles that end with a status instead of recursing without end.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>

#include "eval/chain.h"
#include "eval/collect.h"
#include "events/codes.h"
#include "events/holidays.h"
#include "timing_fixture.h"

namespace qor::eval {
namespace {

using namespace qor::eval::testing;
using V = std::vector<double>;
using K = std::vector<int32_t>;

// A definition's timing and keys, kept alive by the test.
struct DefData {
    V values;
    V type_words;
    std::vector<int32_t> codes;
    std::vector<events::EventKeyItem> keys;
};

// A reference graph (below).
struct Graph;

class Collect : public SessionTest {
protected:
    // Runs the body in a step with a fresh repository.
    void in_step(const std::function<void()>& body) {
        step([&] {
            repo_ = events::zevt_repo_new(nullptr);
            body();
        });
    }
    events::EventDef* define(const std::string& name, V values, int32_t kind,
                             std::vector<std::pair<std::string, int32_t>> keys = {}) {
        int32_t st = 0;
        events::EventDef* d = events::zevt_create(repo_, nullptr, name.c_str(), events::kClassSimple, &st);
        EXPECT_NE(d, nullptr);
        DefData& data = data_.emplace_back();
        data.values = std::move(values);
        for (std::size_t i = 0; i < data.values.size(); ++i) data.type_words.push_back(kind * 256.0);
        for (const auto& [k, code] : keys) {
            events::EventKeyItem item{};
            item.length = static_cast<int16_t>(k.size());
            std::memset(item.name, ' ', sizeof item.name);
            std::memcpy(item.name, k.data(), k.size());
            data.keys.push_back(item);
            data.codes.push_back(code);
        }
        d->value_count = static_cast<int32_t>(data.values.size());
        d->values = data.values.data();
        d->type_words = data.type_words.data();
        d->key_count = static_cast<int32_t>(data.keys.size());
        d->key_codes = data.codes.data();
        d->keys = data.keys.data();
        d->eff = point_params();
        return d;
    }
    void period(events::EventDef* d, const char* name) {
        d->given.period_given = 1;
        d->given.period = interval(name);
    }
    struct Out {
        int32_t status = -99;
        V values;
        K kinds;
    };
    Out collect(events::EventDef* d, const SeriesAxis& axis, V before = {}) {
        Out out;
        double* values = nullptr;
        int32_t* kinds = nullptr;
        int64_t n = static_cast<int64_t>(before.size());
        if (n > 0) {
            values = static_cast<double*>(pool_alloc(pool(), n * 8, kAllocRecord));
            kinds = static_cast<int32_t*>(pool_alloc(pool(), n * 4, kAllocRecord));
            for (int64_t i = 0; i < n; ++i) {
                values[i] = before[static_cast<std::size_t>(i)];
                kinds[i] = -1;
            }
        }
        int32_t flag = 7;
        out.status = zevt_timing_collect(d, repo_, axis, pool(), &values, &n, &kinds, nullptr, &flag);
        EXPECT_EQ(flag, 0);
        out.values.assign(values, values + n);
        out.kinds.assign(kinds, kinds + n);
        EXPECT_EQ(d->in_progress, 0);
        return out;
    }

    // Defines the definitions of a graph: N0, N1, ... with their values
    // (dates) and keys.
    std::vector<events::EventDef*> define_graph(const Graph& g);

    events::EventRepository* repo_ = nullptr;
    std::deque<DefData> data_;
};

TEST_F(Collect, TimingValuesAreAppendedInTheirOrder) {
    in_step([&] {
        const SeriesAxis day = make_axis("DAY", 0, 30);
        events::EventDef* d = define("A", {10, 20}, events::kTimingDate);
        const Out plain = collect(d, day, {99});
        EXPECT_EQ(plain.status, 0);
        EXPECT_EQ(plain.values, (V{99, 10, 20}));
        EXPECT_EQ(plain.kinds, (K{-1, 8, 8}));
        period(d, "WEEK");
        const Out weekly = collect(d, day);
        EXPECT_EQ(weekly.values, (V{3, 10, 17, 24, 6, 13, 20, 27}));
        EXPECT_EQ(weekly.kinds, K(8, 8));
        // An observation number comes back as dates.
        events::EventDef* o = define("B", {10, 3}, events::kTimingDate);
        o->type_words[1] = 4 * events::kTypeWordScale;
        period(o, "WEEK");
        EXPECT_EQ(collect(o, day).values, (V{3, 10, 17, 24, 2, 9, 16, 23}));
        // A PERIOD that does not apply to the axis: the values once, status 0.
        const SeriesAxis obs = make_axis("OBS", 1, 30);
        events::EventDef* c = define("C", {4, 9}, events::kTimingObs);
        period(c, "WEEK");
        const Out once = collect(c, obs);
        EXPECT_EQ(once.status, 0);
        EXPECT_EQ(once.values, (V{4, 9}));
        EXPECT_EQ(once.kinds, (K{4, 4}));
    });
}

TEST_F(Collect, KeysOfEveryKind) {
    write("gaps", "BEGIN,END,SEASON\n0,9,1\n10,19,2\n25,34,1\n35,44,2\n");
    intervalds("(GAPS=gaps)");
    in_step([&] {
        const SeriesAxis day = make_axis("DAY", dn(2020, 12, 1), 40);
        events::EventDef* d =
            define("A", {dn(2020, 12, 3)}, events::kTimingDate,
                   {{"CHRISTMAS", events::kHolChristmas}, {"SUNDAY", 701}, {"GAPS_1", 10001}});
        const Out got = collect(d, day);
        EXPECT_EQ(got.status, 0);
        V want = {dn(2020, 12, 3), dn(2020, 12, 25)};
        for (double s = dn(2020, 11, 29); s <= dn(2021, 1, 9); s += 7) want.push_back(s);
        EXPECT_EQ(got.values, want);  // GAPS rows lie far before the axis: none
        EXPECT_EQ(got.kinds, K(want.size(), 8));
        // An hour key gives datetimes.
        events::EventDef* h = define("H", {}, events::kTimingDate, {{"HOUR_3", 2403}});
        const Out hours = collect(h, make_axis("HOUR", dt(2020, 1, 1), 48));
        EXPECT_EQ(hours.values, (V{dt(2020, 1, 1, 2), dt(2020, 1, 2, 2)}));
        EXPECT_EQ(hours.kinds, (K{10, 10}));
        // A code that cannot be listed on this axis (22) is no failure.
        events::EventDef* x = define("X", {}, events::kTimingDate, {{"CHRISTMAS", events::kHolChristmas}});
        EXPECT_EQ(collect(x, make_axis("OBS", 1, 10)).status, 0);
    });
}

TEST_F(Collect, AMissingReferenceIsReportedAndALaterKeyDecidesTheStatus) {
    in_step([&] {
        const SeriesAxis day = make_axis("DAY", dn(2020, 12, 1), 31);
        events::EventDef* last = define("A", {5}, events::kTimingDate, {{"NOSUCH", events::kCodeReference}});
        const Out a = collect(last, day);
        EXPECT_EQ(a.status, 13);
        EXPECT_EQ(a.values, (V{5}));
        events::EventDef* first = define("B", {}, events::kTimingDate,
                                         {{"NOSUCH", events::kCodeReference}, {"CHRISTMAS", events::kHolChristmas}});
        const Out b = collect(first, day);
        EXPECT_EQ(b.status, 0);
        EXPECT_EQ(b.values, (V{dn(2020, 12, 25)}));
    });
    EXPECT_EQ(count(883, 602), 2);
    EXPECT_EQ(names_of(883, 602), (std::vector<std::string>{"NOSUCH", "NOSUCH"}));
    EXPECT_EQ(count(883, 603), 0);
}

TEST_F(Collect, ReferencesThroughTwoLevels) {
    in_step([&] {
        const SeriesAxis day = make_axis("DAY", 0, 30);
        define("C", {7}, events::kTimingObs, {{"ZZZ", events::kCodeReference}});
        define("B", {4}, events::kTimingDate, {{"C", events::kCodeReference}});
        events::EventDef* a = define("A", {1}, events::kTimingDatetime, {{"b", events::kCodeReference}});
        const Out got = collect(a, day);
        EXPECT_EQ(got.status, 13);
        EXPECT_EQ(got.values, (V{1, 4, 7}));
        EXPECT_EQ(got.kinds, (K{10, 8, 4}));
    });
    EXPECT_EQ(names_of(883, 602), (std::vector<std::string>{"ZZZ"}));
    EXPECT_EQ(texts_of(883, 603), (std::vector<std::string>{"event C", "event b"}));  // the key as written
}

TEST_F(Collect, ADefinitionMetAgainOnItsPathGivesNothingThere) {
    in_step([&] {
        const SeriesAxis day = make_axis("DAY", 0, 30);
        // A key naming its own definition.
        events::EventDef* self = define("SELF", {2}, events::kTimingDate, {{"SELF", events::kCodeReference}});
        const Out s = collect(self, day);
        EXPECT_EQ(s.status, 0);
        EXPECT_EQ(s.values, (V{2}));
        // A ring of three.
        events::EventDef* p = define("P", {1}, events::kTimingDate, {{"Q", events::kCodeReference}});
        define("Q", {2}, events::kTimingDate, {{"R", events::kCodeReference}});
        define("R", {3}, events::kTimingDate, {{"P", events::kCodeReference}});
        const Out ring = collect(p, day);
        EXPECT_EQ(ring.status, 0);
        EXPECT_EQ(ring.values, (V{1, 2, 3}));
        // A definition being evaluated is a cycle when reached again.
        events::EventDef* e = define("E", {4}, events::kTimingDate);
        e->in_progress = 1;
        double* values = nullptr;
        int32_t* kinds = nullptr;
        int64_t n = 0;
        EXPECT_EQ(zevt_timing_collect(e, repo_, day, pool(), &values, &n, &kinds, nullptr, nullptr), 13);
        EXPECT_EQ(n, 0);
        EXPECT_EQ(e->in_progress, 1);
    });
    EXPECT_EQ(texts_of(883, 603), (std::vector<std::string>{"event SELF", "event P", "event R", "event Q"}));
    EXPECT_EQ(count(883, 602), 0);
}

std::string chain_name(int32_t i) {
    char text[16];
    std::snprintf(text, sizeof text, "D%d", i);
    return text;
}

// Runs fn on a thread whose stack holds `bytes`.
void with_stack(std::size_t bytes, const std::function<void()>& fn) {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
    pthread_t thread;
    auto body = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&fn)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

// A chain of 20,000 definitions, each keyed to the one before, collected on
// a 1 MB stack: the collection nests 128 deep at most and ends there with
// the status of a cycle and the values gathered down to that depth. One
// warning names the definition collected and the bound; the definitions
// between it and the cut are not named.
// Room for 128 levels also in instrumented builds, far too little for the
// whole chain.
constexpr std::size_t kSmallStack = 1024 * 1024;

TEST_F(Collect, ALongChainOfReferencesEndsAsACycle) {
    constexpr int32_t kChain = 20000;
    Out top{};
    with_stack(kSmallStack, [&] {
        in_step([&] {
            const SeriesAxis day = make_axis("DAY", 0, 30);
            events::EventDef* last = define(chain_name(0), {0}, events::kTimingDate);
            for (int32_t i = 1; i < kChain; ++i)
                last = define(chain_name(i), {static_cast<double>(i)}, events::kTimingDate,
                              {{chain_name(i - 1), events::kCodeReference}});
            top = collect(last, day);
        });
    });
    EXPECT_EQ(top.status, 13);
    ASSERT_EQ(top.values.size(), 128u);
    EXPECT_EQ(top.values.front(), kChain - 1);
    EXPECT_EQ(top.values.back(), kChain - 128);
    // The warning names the definition after the word for its kind.
    std::vector<std::string> cut;
    for (const auto& m : s_->log().messages())
        if (m.set == 9025 && m.number == 1) cut.push_back(m.values.at(0).s + " " + m.values.at(1).s);
    EXPECT_EQ(cut, std::vector<std::string>{"Event " + chain_name(kChain - 1)});
    EXPECT_EQ(count(883, 603), 0);
    EXPECT_EQ(count(9025, 2), 0);
}


// A reference graph: each definition's own values and the definitions its
// keys name, in order.
struct Graph {
    std::vector<V> values;
    std::vector<std::vector<int32_t>> refs;
};

std::string node_name(int32_t i) { return "N" + std::to_string(i); }

std::vector<events::EventDef*> Collect::define_graph(const Graph& g) {
    std::vector<events::EventDef*> defs;
    for (std::size_t i = 0; i < g.refs.size(); ++i) {
        std::vector<std::pair<std::string, int32_t>> keys;
        for (int32_t r : g.refs[i]) keys.emplace_back(node_name(r), events::kCodeReference);
        defs.push_back(define(node_name(static_cast<int32_t>(i)), g.values[i], events::kTimingDate, keys));
    }
    return defs;
}

// Whether definition `node` of the graph reaches itself through keys.
bool on_cycle(const Graph& g, int32_t node) {
    std::vector<bool> seen(g.refs.size(), false);
    std::vector<int32_t> pending = g.refs[static_cast<std::size_t>(node)];
    while (!pending.empty()) {
        const int32_t d = pending.back();
        pending.pop_back();
        if (d == node) return true;
        if (seen[static_cast<std::size_t>(d)]) continue;
        seen[static_cast<std::size_t>(d)] = true;
        for (int32_t r : g.refs[static_cast<std::size_t>(d)]) pending.push_back(r);
    }
    return false;
}

// Whether the last key of `node` met a definition on the path, there or
// below, collecting as collected_again does.
bool met_again(const Graph& g, int32_t node, std::vector<bool>* on_path, V* out, std::set<std::string>* warned) {
    bool met = false;
    (*on_path)[static_cast<std::size_t>(node)] = true;
    const auto& own = g.values[static_cast<std::size_t>(node)];
    out->insert(out->end(), own.begin(), own.end());
    for (int32_t ref : g.refs[static_cast<std::size_t>(node)]) {
        met = (*on_path)[static_cast<std::size_t>(ref)] || met_again(g, ref, on_path, out, warned);
        if (met && on_cycle(g, ref)) warned->insert(node_name(ref));
    }
    (*on_path)[static_cast<std::size_t>(node)] = false;
    return met;
}

// A second formulation of the collection: the own values, then the
// definition of each key collected again on every path that reaches it (a
// definition on the path gives nothing there, and the collection goes on),
// status 0 (every key names a definition). `warned` gets every definition
// on a cycle whose collection met a definition again in its last key.
int32_t collected_again(const Graph& g, int32_t node, std::vector<bool>* on_path, V* out,
                        std::set<std::string>* warned) {
    met_again(g, node, on_path, out, warned);
    return 0;
}


// Random small reference graphs, with and without cycles (a definition may
// name itself, name one definition several times, and be named from
// outside): every definition's collection lists what collecting it again
// on every path lists (the second formulation), in the same order and with
// the same status, and the definitions that collecting every path could not
// collect are each named once in the step (883, 603). The definitions are
// collected one after another within one pass, as a writer collects them
// (what one keeps serves the next), and then by a definition outside that
// names several of them, one twice.
TEST_F(Collect, CollectionsListWhatCollectingEveryPathLists) {
    std::mt19937 random(491);
    int checked = 0;
    int cyclic = 0;
    for (int round = 0; round < 300; ++round) {
        const bool acyclic = round % 3 == 0;
        const auto n = static_cast<int32_t>(2 + random() % 8);
        Graph g;
        g.values.resize(static_cast<std::size_t>(n) + 1);
        g.refs.resize(static_cast<std::size_t>(n) + 1);
        for (int32_t i = 0; i < n; ++i) {
            for (uint32_t j = random() % 3; j > 0; --j) g.values[static_cast<std::size_t>(i)].push_back(i * 10.0 + j);
            for (uint32_t j = random() % 4; j > 0; --j) {
                if (acyclic && i == 0) break;
                const auto to = static_cast<int32_t>(random() % static_cast<uint32_t>(acyclic ? i : n));
                g.refs[static_cast<std::size_t>(i)].push_back(to);
            }
        }
        // The definition outside (number n) names three of them, the first
        // one again at the end.
        auto& outside = g.refs[static_cast<std::size_t>(n)];
        g.values[static_cast<std::size_t>(n)] = {999};
        for (int k = 0; k < 3; ++k) outside.push_back(static_cast<int32_t>(random() % static_cast<uint32_t>(n)));
        outside.push_back(outside.front());
        const std::size_t first = s_->log().messages().size();
        in_step([&] {
            const SeriesAxis day = make_axis("DAY", 0, 30);
            const std::vector<events::EventDef*> defs = define_graph(g);
            step_collections_begin(repo_);
            const SharedCollections shared(repo_);
            std::set<std::string> warned;
            for (int32_t i = 0; i <= n; ++i) {
                V every_path;
                std::vector<bool> on_path(static_cast<std::size_t>(n) + 1, false);
                const int32_t want = collected_again(g, i, &on_path, &every_path, &warned);
                events::EventDef* d = defs[static_cast<std::size_t>(i)];
                const ChainRoot root(d, repo_);
                const Collected* collected = nullptr;
                const int32_t status = collect_shared(d, repo_, day, &collected);
                collections_fit();
                double* values = nullptr;
                int32_t* kinds = nullptr;
                int64_t count = 0;
                list_collected(d, collected, pool(), &values, &count, &kinds);
                ASSERT_EQ(V(values, values + count), every_path) << "round " << round << " definition " << i;
                ASSERT_EQ(K(kinds, kinds + count), K(every_path.size(), events::kTimingDate));
                ASSERT_EQ(status, want) << "round " << round << " definition " << i;
                std::vector<std::string> named;
                const auto& messages = s_->log().messages();
                for (std::size_t m = first; m < messages.size(); ++m)
                    if (messages[m].set == 883 && messages[m].number == 603) named.push_back(messages[m].values.at(1).s);
                ASSERT_EQ(std::set<std::string>(named.begin(), named.end()), warned)
                    << "round " << round << " definition " << i;
                ASSERT_EQ(named.size(), warned.size()) << "round " << round;
                ++checked;
            }
            cyclic += warned.empty() ? 0 : 1;
        });
    }
    EXPECT_GT(checked, 1000);
    EXPECT_GT(cyclic, 100);
}

// The lattice c_i = c_(i+1) c_(i+2) closed by a cycle: c_(n-2) names
// c_(n-1), c_(n-1) names c0, and each c_i holds day i. Entered at c0 it
// has Fibonacci-many paths; entered further on, each path comes round
// through c0 to the definitions before the entry.
Graph lattice_closed(int32_t n) {
    Graph g;
    g.values.resize(static_cast<std::size_t>(n));
    g.refs.resize(static_cast<std::size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        g.values[static_cast<std::size_t>(i)] = {static_cast<double>(i)};
        if (i + 1 < n) g.refs[static_cast<std::size_t>(i)].push_back(i + 1);
        if (i + 2 < n) g.refs[static_cast<std::size_t>(i)].push_back(i + 2);
    }
    g.refs[static_cast<std::size_t>(n - 1)] = {0};
    return g;
}

// The lattice of 12 and of 20 entered at every definition lists what every
// path lists. Of 40 and 60 it has far more paths than any MEMSIZE holds:
// the step ends at once (1016) saying so, with only the definitions' own
// collections made (the paths are counted, not made).
TEST_F(Collect, ALatticeClosedByACycleListsEveryPathOrEndsTheStepAtOnce) {
    for (const int32_t n : {12, 20, 40, 60}) {
        const Graph g = lattice_closed(n);
        int64_t made = 0;
        const int32_t rc = s_->run_kernel_step("TEST", [&] {
            repo_ = events::zevt_repo_new(nullptr);
            const SeriesAxis day = make_axis("DAY", 0, 100);
            const std::vector<events::EventDef*> defs = define_graph(g);
            made = collections_made();
            for (int32_t i = 0; i < n; ++i) {
                V every_path;
                std::set<std::string> warned;
                std::vector<bool> on_path(static_cast<std::size_t>(n), false);
                if (n <= 20) collected_again(g, i, &on_path, &every_path, &warned);
                const Out got = collect(defs[static_cast<std::size_t>(i)], day);
                ASSERT_EQ(got.values, every_path) << n << " " << i;
                ASSERT_EQ(got.status, 0);
            }
        });
        if (n <= 20) {
            EXPECT_EQ(rc, 0);
            continue;
        }
        EXPECT_EQ(rc, host::kRcShortage) << n;
        EXPECT_LT(collections_made() - made, 4) << n;
        ASSERT_EQ(count(9032, 7), n == 40 ? 1 : 2);
        EXPECT_NE(s_->log().messages().back().text.find("more than 2147483647 bytes"), std::string::npos)
            << s_->log().messages().back().text;
    }
}

// Definitions that all name each other (and themselves). Of 6, every
// definition lists what every path lists. Of 24 the paths are beyond any
// MEMSIZE: the step ends at once (1016). Of 8 under MEMSIZE=1M they do not
// fit: the step ends and says to what MEMSIZE must be raised, and under
// that MEMSIZE the same step lists every path.
TEST_F(Collect, DefinitionsThatAllNameEachOtherListEveryPathWithinMemsize) {
    const auto clique = [](int32_t n) {
        Graph g;
        g.values.resize(static_cast<std::size_t>(n));
        g.refs.resize(static_cast<std::size_t>(n));
        for (int32_t i = 0; i < n; ++i) {
            g.values[static_cast<std::size_t>(i)] = {static_cast<double>(i)};
            for (int32_t j = 0; j < n; ++j) g.refs[static_cast<std::size_t>(i)].push_back((i + j) % n);
        }
        return g;
    };
    const auto run = [&](const Graph& g, int32_t entries) {
        const auto n = static_cast<int32_t>(g.refs.size());
        return s_->run_kernel_step("TEST", [&] {
            repo_ = events::zevt_repo_new(nullptr);
            const SeriesAxis day = make_axis("DAY", 0, 100);
            const std::vector<events::EventDef*> defs = define_graph(g);
            for (int32_t i = 0; i < entries; ++i) {
                V every_path;
                std::set<std::string> warned;
                std::vector<bool> on_path(static_cast<std::size_t>(n), false);
                if (n <= 8) collected_again(g, i, &on_path, &every_path, &warned);
                const Out got = collect(defs[static_cast<std::size_t>(i)], day);
                ASSERT_EQ(got.values, every_path) << n << " " << i;
            }
        });
    };
    EXPECT_EQ(run(clique(6), 6), 0);
    const int64_t made = collections_made();
    EXPECT_EQ(run(clique(24), 1), host::kRcShortage);
    EXPECT_LT(collections_made() - made, 4);
    EXPECT_EQ(count(9032, 7), 1);

    ASSERT_EQ(s_->options().set("MEMSIZE", "1M"), "");
    EXPECT_EQ(run(clique(8), 1), host::kRcShortage);
    ASSERT_EQ(count(9032, 6), 1);
    const kernel::IssuedMessage& said = s_->log().messages().back();
    ASSERT_EQ(said.set, 9032);
    const int64_t bytes = said.values.at(2).i;
    const int64_t need = said.values.at(3).i;
    EXPECT_GT(bytes, int64_t{1} << 20);
    EXPECT_GE(need, bytes);
    ASSERT_EQ(s_->options().set("MEMSIZE", std::to_string(need)), "");
    EXPECT_EQ(run(clique(8), 1), 0);
    ASSERT_EQ(s_->options().set("MEMSIZE", std::to_string(bytes - 1024)), "");
    EXPECT_EQ(run(clique(8), 1), host::kRcShortage);
}

// The same lattice of 25 with a cycle at its end (c0 and c1 name each
// other): each definition on the cycle is named once, not once per path,
// those above it not at all, and the lattice above the cycle is still
// collected once per definition.
TEST_F(Collect, ACycleAtTheEndOfALatticeIsNamedOncePerDefinition) {
    constexpr int32_t kLattice = 25;
    in_step([&] {
        const SeriesAxis day = make_axis("DAY", 0, 30);
        define(node_name(0), {1}, events::kTimingDate, {{node_name(1), events::kCodeReference}});
        define(node_name(1), {2}, events::kTimingDate, {{node_name(0), events::kCodeReference}});
        events::EventDef* top = nullptr;
        for (int32_t i = 2; i < kLattice; ++i)
            top = define(node_name(i), {}, events::kTimingDate,
                         {{node_name(i - 1), events::kCodeReference}, {node_name(i - 2), events::kCodeReference}});
        const int64_t made = collections_made();
        const Out got = collect(top, day);
        EXPECT_EQ(got.status, 0);
        // c0 and c1 are collected again on each entry into their cycle.
        EXPECT_LT(collections_made() - made, 3 * kLattice);
        std::vector<int64_t> fib{0, 1};
        while (fib.size() <= static_cast<std::size_t>(kLattice)) fib.push_back(fib[fib.size() - 1] + fib[fib.size() - 2]);
        // Each entry into the cycle gives two values, c_i enters it F(i+1)
        // times.
        EXPECT_EQ(got.values.size(), static_cast<std::size_t>(2 * fib[kLattice]));
    });
    const std::vector<std::string> named = texts_of(883, 603);
    std::set<std::string> distinct(named.begin(), named.end());
    EXPECT_EQ(named.size(), distinct.size());
    EXPECT_EQ(distinct, (std::set<std::string>{"event " + node_name(0), "event " + node_name(1)}));
}

// The second formulation with the bound on chains: a definition reached
// kMaxChainDepth deep is cut off (nothing, status 13, and no warning about
// it on the way up).
int32_t collected_again_bounded(const Graph& g, int32_t node, int32_t depth, V* out, bool* cut) {
    if (depth >= kMaxChainDepth) {
        *cut = true;
        return 13;
    }
    int32_t status = 0;
    const auto& own = g.values[static_cast<std::size_t>(node)];
    out->insert(out->end(), own.begin(), own.end());
    for (int32_t ref : g.refs[static_cast<std::size_t>(node)])
        status = collected_again_bounded(g, ref, depth + 1, out, cut);
    return status;
}

// A lattice deeper than the chains an evaluation follows: what is kept is
// read down to the bound from where it is read, so the collection lists
// what collecting every path down to the bound lists, warns about the cut
// once, and a lattice of 200 (far too many paths to follow) ends.
TEST_F(Collect, ALatticeDeeperThanTheBoundListsWhatEveryPathToTheBoundLists) {
    for (const int32_t n : {140, 200}) {
        // Every eighth definition names two, the others one: few enough
        // paths for the second formulation at 140.
        Graph g;
        g.values.resize(static_cast<std::size_t>(n));
        g.refs.resize(static_cast<std::size_t>(n));
        for (int32_t i = 0; i < n; ++i) {
            g.values[static_cast<std::size_t>(i)] = {static_cast<double>(i)};
            if (i >= 1) g.refs[static_cast<std::size_t>(i)].push_back(i - 1);
            if (i >= 2 && (n == 200 || i % 8 == 0)) g.refs[static_cast<std::size_t>(i)].push_back(i - 2);
        }
        const std::size_t before = s_->log().messages().size();
        in_step([&] {
            const SeriesAxis day = make_axis("DAY", 0, 30);
            events::EventDef* top = nullptr;
            for (int32_t i = 0; i < n; ++i) {
                std::vector<std::pair<std::string, int32_t>> keys;
                for (int32_t r : g.refs[static_cast<std::size_t>(i)])
                    keys.emplace_back(node_name(r), events::kCodeReference);
                top = define(node_name(i), g.values[static_cast<std::size_t>(i)], events::kTimingDate, keys);
            }
            const int64_t made = collections_made();
            if (n == 200) {
                const SharedCollections shared;
                const ChainRoot root(top, repo_);
                const Collected* collected = nullptr;
                collect_shared(top, repo_, day, &collected);
                EXPECT_LE(collections_made() - made, int64_t{n} * (kMaxChainDepth + 1));
                return;
            }
            V want;
            bool cut = false;
            const int32_t status = collected_again_bounded(g, n - 1, 0, &want, &cut);
            ASSERT_TRUE(cut);
            const Out got = collect(top, day);
            EXPECT_EQ(got.status, status);
            EXPECT_EQ(got.values, want);
            EXPECT_LE(collections_made() - made, int64_t{n} * (kMaxChainDepth + 1));
        });
        int cut_warnings = 0;
        const auto& messages = s_->log().messages();
        for (std::size_t m = before; m < messages.size(); ++m) {
            cut_warnings += messages[m].set == 9025 && messages[m].number == 1;
            EXPECT_FALSE(messages[m].set == 883 && messages[m].number == 603);
        }
        EXPECT_EQ(cut_warnings, 1) << n;
    }
}

// A lattice closed by a cycle where one definition also names a
// definition that does not exist: the key is named once in the step
// (883, 602), however many paths reach it and however many passes (BY
// groups, outputs) collect it, like a definition that cannot be collected
// (883, 603).
TEST_F(Collect, AKeyNamingNoDefinitionIsNamedOncePerDefinitionInAStep) {
    constexpr int32_t kLattice = 22;
    in_step([&] {
        const SeriesAxis day = make_axis("DAY", 0, 30);
        for (int32_t i = 0; i + 2 < kLattice; ++i) {
            std::vector<std::pair<std::string, int32_t>> keys{{node_name(i + 1), events::kCodeReference},
                                                              {node_name(i + 2), events::kCodeReference}};
            if (i == 9) keys.emplace_back("NOSUCH", events::kCodeReference);
            define(node_name(i), {}, events::kTimingDate, keys);
        }
        define(node_name(kLattice - 2), {3}, events::kTimingDate, {{node_name(0), events::kCodeReference}});
        define(node_name(kLattice - 1), {4}, events::kTimingDate, {{node_name(0), events::kCodeReference}});
        events::EventDef* top = define("TOP", {}, events::kTimingDate, {{node_name(0), events::kCodeReference}});
        events::EventDef* mid = define("MID", {}, events::kTimingDate, {{node_name(9), events::kCodeReference}});
        step_collections_begin(repo_);
        for (int pass = 0; pass < 2; ++pass) {
            const SharedCollections shared(repo_);
            for (events::EventDef* root : {top, mid}) {
                const ChainRoot chain(root, repo_);
                const Collected* collected = nullptr;
                // MID's last key is c9's, which names nothing; TOP's goes
                // round the cycle, which gives nothing where met again.
                EXPECT_EQ(collect_shared(root, repo_, day, &collected), root == mid ? 13 : 0);
                std::set<double> reached;
                collected_counted(collected, [&](double value, int32_t, int64_t) {
                    reached.insert(value);
                    return true;
                });
                EXPECT_EQ(reached, (std::set<double>{3, 4}));
            }
        }
    });
    EXPECT_EQ(names_of(883, 602), std::vector<std::string>{"NOSUCH"});
    const std::vector<std::string> named = texts_of(883, 603);
    EXPECT_EQ(std::set<std::string>(named.begin(), named.end()).size(), named.size());
}

int64_t plus_saturated(int64_t a, int64_t b) { return a > INT64_MAX - b ? INT64_MAX : a + b; }

// The occurrences of `node` read from depth `depth` down to the bound,
// counted by value: the paths to each definition of at most the bound's
// length, a third formulation (by levels) besides listing every path.
void counted_to_bound(const Graph& g, int32_t node, int32_t depth, int64_t times, std::map<double, int64_t>* out) {
    std::map<int32_t, int64_t> level{{node, times}};
    for (int32_t d = depth; d < kMaxChainDepth && !level.empty(); ++d) {
        std::map<int32_t, int64_t> next;
        for (const auto& [n, t] : level) {
            for (double v : g.values[static_cast<std::size_t>(n)]) (*out)[v] = plus_saturated((*out)[v], t);
            for (int32_t r : g.refs[static_cast<std::size_t>(n)]) next[r] = plus_saturated(next[r], t);
        }
        level = std::move(next);
    }
}

// Chains deeper than the bound, drawn one definition after another in a
// pass as an output writer draws them: a chain of 2,000 (c_i names
// c_(i+1)) and a two-back chain of 400 (c_i names c_(i-1) and c_(i-2)).
// Each definition is collected once in the pass, not once per depth it is
// reached from, and each one's collection lists (chain) or counts
// (two-back) what collecting every path down to the bound gives, with the
// status of a chain cut off and one warning per definition cut off.
TEST_F(Collect, ChainsDeeperThanTheBoundAreCollectedOncePerPass) {
    for (const bool two_back : {false, true}) {
        const int32_t n = two_back ? 400 : 2000;
        Graph g;
        g.values.resize(static_cast<std::size_t>(n));
        g.refs.resize(static_cast<std::size_t>(n));
        for (int32_t i = 0; i < n; ++i) {
            if (!two_back) {
                g.values[static_cast<std::size_t>(i)] = {static_cast<double>(i % 7)};
                if (i + 1 < n) g.refs[static_cast<std::size_t>(i)] = {i + 1};
            } else if (i < 2) {
                g.values[static_cast<std::size_t>(i)] = {static_cast<double>(i + 1)};
            } else {
                g.refs[static_cast<std::size_t>(i)] = {i - 1, i - 2};
            }
        }
        const std::size_t before = s_->log().messages().size();
        int64_t cut = 0;
        in_step([&] {
            const SeriesAxis day = make_axis("DAY", 0, 30);
            std::vector<events::EventDef*> defs;
            for (int32_t i = 0; i < n; ++i) {
                std::vector<std::pair<std::string, int32_t>> keys;
                for (int32_t r : g.refs[static_cast<std::size_t>(i)])
                    keys.emplace_back(node_name(r), events::kCodeReference);
                defs.push_back(define(node_name(i), g.values[static_cast<std::size_t>(i)], events::kTimingDate, keys));
            }
            const SharedCollections shared(repo_);
            const int64_t made = collections_made();
            for (int32_t i = 0; i < n; ++i) {
                const ChainRoot root(defs[static_cast<std::size_t>(i)], repo_);
                const Collected* collected = nullptr;
                const int32_t status = collect_shared(defs[static_cast<std::size_t>(i)], repo_, day, &collected);
                // The status is that of the last key, followed down.
                int32_t last = i;
                int32_t depth = 0;
                while (!g.refs[static_cast<std::size_t>(last)].empty() && depth < kMaxChainDepth) {
                    last = g.refs[static_cast<std::size_t>(last)].back();
                    ++depth;
                }
                ASSERT_EQ(status, depth >= kMaxChainDepth ? 13 : 0) << i;
                if (!two_back) {
                    V every_path;
                    bool chain_cut = false;
                    ASSERT_EQ(collected_again_bounded(g, i, 0, &every_path, &chain_cut), status) << i;
                    cut += chain_cut ? 1 : 0;
                    double* values = nullptr;
                    int32_t* kinds = nullptr;
                    int64_t count = 0;
                    list_collected(defs[static_cast<std::size_t>(i)], collected, pool(), &values, &count, &kinds);
                    ASSERT_EQ(V(values, values + count), every_path) << i;
                    continue;
                }
                if (i % 50 != 0 && i != n - 1) continue;
                std::map<double, int64_t> counted;
                collected_counted(collected, [&](double value, int32_t, int64_t t) {
                    counted[value] = plus_saturated(counted[value], t);
                    return true;
                });
                std::map<double, int64_t> oracle;
                counted_to_bound(g, i, 0, 1, &oracle);
                ASSERT_EQ(counted, oracle) << i;
            }
            EXPECT_EQ(collections_made() - made, n);
        });
        int cut_warnings = 0;
        const auto& messages = s_->log().messages();
        for (std::size_t m = before; m < messages.size(); ++m) cut_warnings += messages[m].set == 9025 && messages[m].number == 1;
        // Capped as every note about definitions is, but at least one.
        EXPECT_GT(cut_warnings, 0);
        if (!two_back) {
            EXPECT_EQ(cut, n - kMaxChainDepth);
        }
    }
}

}  // namespace
}  // namespace qor::eval
