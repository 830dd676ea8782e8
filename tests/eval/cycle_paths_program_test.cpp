// KALMARKs that name each other, cycles among them, run as whole programs
// through both procedures and compared with a model worked out here: the
// occurrences a key collects are those of every path from the definition
// it names, where a definition met again on its own path gives nothing and
// everything else gives its own dates and what its keys give.
//
// Random reference graphs (cycles entered from every definition and from
// outside, definitions named several times by one key list) with two BY
// groups; an event of POINT shape and ADD rule keyed to every definition,
// and one keyed to a definition several times. KALMARKS writes the
// KALMARKs' own columns too: a KALMARK whose key leads back to it is 0
// (its evaluation ends there), any other marks the days it or its keys
// reach. The definitions that cannot be collected are named once each in
// the step.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "kernel/log.h"
#include "tests/support/programs.h"
#include "tests/support/support.h"

namespace qor::eval::testing {
namespace {

using namespace std::chrono;
namespace fs = std::filesystem;

// The definitions: each one's own days and the definitions its keys name,
// in order (K0, K1, ...).
struct Graph {
    std::vector<std::vector<sys_days>> days;
    std::vector<std::vector<int>> keys;
    int size() const { return static_cast<int>(keys.size()); }
};

std::string name(int i) { return "k" + std::to_string(i); }
std::string upper(int i) { return "K" + std::to_string(i); }

bool reaches(const Graph& g, int from, int to);

// Collecting `node` on a path that holds `on_path`: its own days, then, key
// by key, nothing (a definition on the path) or what that definition
// collects on the path that goes on through it. The status is that of the
// last key: 13 when it met a definition on the path, there or below. A
// definition on a cycle (one that reaches itself) whose collection ends so
// goes into `warned`; what reaches a cycle keeps its days without a word.
int collect(const Graph& g, int node, std::vector<bool>* on_path, std::vector<sys_days>* out,
            std::set<std::string>* warned) {
    (*on_path)[static_cast<std::size_t>(node)] = true;
    const auto& own = g.days[static_cast<std::size_t>(node)];
    out->insert(out->end(), own.begin(), own.end());
    int status = 0;
    for (int k : g.keys[static_cast<std::size_t>(node)]) {
        status = (*on_path)[static_cast<std::size_t>(k)] ? 13 : collect(g, k, on_path, out, warned);
        if (status == 13 && reaches(g, k, k)) warned->insert(upper(k));
    }
    (*on_path)[static_cast<std::size_t>(node)] = false;
    return status;
}

// Whether `from` reaches `to` through keys (one key at least).
bool reaches(const Graph& g, int from, int to) {
    std::vector<bool> seen(static_cast<std::size_t>(g.size()), false);
    std::vector<int> pending = g.keys[static_cast<std::size_t>(from)];
    while (!pending.empty()) {
        const int d = pending.back();
        pending.pop_back();
        if (d == to) return true;
        if (seen[static_cast<std::size_t>(d)]) continue;
        seen[static_cast<std::size_t>(d)] = true;
        for (int k : g.keys[static_cast<std::size_t>(d)]) pending.push_back(k);
    }
    return false;
}

class CyclePaths : public ::testing::Test {
protected:
    void SetUp() override { dir_ = testsupport::fresh_dir("qor-cycle-paths"); }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs a program: its exit status, and the names in its warnings
    // (883, 603), in order.
    int run(const std::string& text, std::vector<std::string>* not_collected) {
        return testsupport::run_program_in(dir_, text, [&](const kernel::Log& session_log) {
            not_collected->clear();
            for (const auto& m : session_log.messages()) {
                if (m.set == 883 && m.number == 603) not_collected->push_back(m.values.at(1).s);
            }
        });
    }

    fs::path dir_;
};

// The three definitions on four days: e = a c gives 4 on 3 January
// in both procedures (a gives 1, 3 and 3 January; c gives 3, 1, 1 and 3).
TEST_F(CyclePaths, ThreeDefinitionsOnACycleGiveTheirPathsOccurrences) {
    std::ofstream(dir_ / "series.csv") << "t,v\n2020-01-01,1\n2020-01-02,1\n2020-01-03,1\n2020-01-04,1\n";
    const std::string lib = "LIBNAME d '" + dir_.string() + "';\n";
    const std::string defs =
        "  KALMARKDEF a = c '01JAN2020'D b;  KALMARKDEF b = a '03JAN2020'D;  KALMARKDEF c = b a;\n";
    const std::string kalmarks = lib + "PROC KALMARKS DATA=d.series; ID t INTERVAL=DAY;\n" + defs +
                                 "  EVENTDEF e = a c / RULE=ADD;  EVENTDUMMY OUT=work.dum; RUN;\n";
    // VELDRANIX reads the definitions from a data set, after one that
    // holds each name already (so that a key may name a later row).
    const std::string veldranix =
        lib + "PROC KALMARKS DATA=d.series; ID t INTERVAL=DAY;\n" +
        "  KALMARKDEF a = '01JAN1990'D; KALMARKDEF b = '01JAN1990'D; KALMARKDEF c = '01JAN1990'D;\n" +
        "  KALMARKDATA OUT=work.stubs; RUN;\n" + "PROC KALMARKS DATA=d.series; ID t INTERVAL=DAY;\n" + defs +
        "  KALMARKDATA OUT=work.marks; RUN;\n" +
        "PROC VELDRANIX DATA=d.series; ID t INTERVAL=DAY; KALMARKDATA IN=work.stubs; KALMARKDATA IN=work.marks;\n" +
        "  EVENTDEF e = a c / RULE=ADD;  EVENTDUMMY OUT=work.dum; RUN;\n";
    for (const std::string& program : {kalmarks, veldranix}) {
        std::vector<std::string> named;
        ASSERT_EQ(run(program, &named), 0) << program;
        const testsupport::CsvTable t = testsupport::read_csv(dir_ / "dum.csv");
        const int e = t.column("e");
        ASSERT_GE(e, 0);
        std::vector<std::string> column;
        for (const auto& row : t.rows) column.push_back(row[static_cast<std::size_t>(e)]);
        EXPECT_EQ(column, (std::vector<std::string>{"3", "0", "4", "0"})) << program;
        EXPECT_EQ(std::set<std::string>(named.begin(), named.end()), (std::set<std::string>{"A", "B", "C"}));
        EXPECT_EQ(named.size(), 3u);
    }
}

// One random program through both procedures, checked against the model.
struct Case {
    Graph g;
    std::vector<std::vector<int>> events;  // the keys of each event
};

class CyclePathsRandom : public CyclePaths {
protected:
    // The axis of each BY group: the days the data hold.
    std::map<std::string, std::vector<sys_days>> axes_;
    const sys_days first_ = sys_days{2020y / January / 1};

    void write_data() {
        std::string csv = "g,t,v\n";
        axes_.clear();
        for (const auto& [group, from, to] : {std::tuple{"1", 0, 29}, std::tuple{"2", 3, 24}})
            for (int d = from; d <= to; ++d) {
                axes_[group].push_back(first_ + days{d});
                csv += std::string(group) + "," + testsupport::iso_date(first_ + days{d}) + ",1\n";
            }
        std::ofstream(dir_ / "s.csv") << csv;
    }

    std::string program(const Case& c, bool veldranix) const {
        const Graph& g = c.g;
        const std::string head = "PROC KALMARKS DATA=d.s; ID t INTERVAL=DAY; BY g;\n";
        std::string defs;
        for (int i = 0; i < g.size(); ++i) {
            defs += "  KALMARKDEF " + name(i) + " =";
            // Keys and days interleaved: the days are collected first.
            const auto& own = g.days[static_cast<std::size_t>(i)];
            const auto& keys = g.keys[static_cast<std::size_t>(i)];
            for (std::size_t j = 0; j < std::max(own.size(), keys.size()); ++j) {
                if (j < keys.size()) defs += " " + name(keys[j]);
                if (j < own.size()) defs += " " + testsupport::date_literal(own[j]);
            }
            defs += ";\n";
        }
        std::string events;
        for (std::size_t e = 0; e < c.events.size(); ++e) {
            events += "  EVENTDEF e" + std::to_string(e) + " =";
            for (int k : c.events[e]) events += " " + name(k);
            events += " / TYPE=POINT RULE=ADD;\n";
        }
        std::string text = "LIBNAME d '" + dir_.string() + "';\n";
        if (!veldranix) return text + head + defs + events + "  EVENTDUMMY OUT=work.dum;\nRUN;\n";
        text += head;
        for (int i = 0; i < g.size(); ++i) text += "  KALMARKDEF " + name(i) + " = '01JAN1990'D;\n";
        text += "  KALMARKDATA OUT=work.stubs;\nRUN;\n";
        text += head + defs + "  KALMARKDATA OUT=work.marks;\nRUN;\n";
        text += "PROC VELDRANIX DATA=d.s; ID t INTERVAL=DAY; BY g; KALMARKDATA IN=work.stubs; "
                "KALMARKDATA IN=work.marks;\n" +
                events + "  EVENTDUMMY OUT=work.dum;\nRUN;\n";
        return text;
    }
};

TEST_F(CyclePathsRandom, EveryColumnCountsTheOccurrencesOfEveryPath) {
    std::mt19937 rng(57);
    write_data();
    int cells = 0;
    int cyclic = 0;
    for (int round = 0; round < 40; ++round) {
        Case c;
        const int n = 2 + static_cast<int>(rng() % 6);
        c.g.days.resize(static_cast<std::size_t>(n));
        c.g.keys.resize(static_cast<std::size_t>(n));
        // Days that both groups' axes hold, one or two a definition, so
        // that every collection holds some.
        std::uniform_int_distribution<int> day(3, 24);
        for (int i = 0; i < n; ++i) {
            for (int j = 1 + static_cast<int>(rng() % 2); j > 0; --j)
                c.g.days[static_cast<std::size_t>(i)].push_back(first_ + days{day(rng)});
            for (int j = static_cast<int>(rng() % 4); j > 0; --j)
                c.g.keys[static_cast<std::size_t>(i)].push_back(static_cast<int>(rng() % static_cast<unsigned>(n)));
        }
        // An event keyed to every definition, and one that names a
        // definition several times among others.
        for (int i = 0; i < n; ++i) c.events.push_back({i});
        const int twice = static_cast<int>(rng() % static_cast<unsigned>(n));
        c.events.push_back({twice, static_cast<int>(rng() % static_cast<unsigned>(n)), twice, twice});
        // The model: each event's occurrences, and each KALMARK's days (none
        // when a key leads back to it).
        std::set<std::string> warned;
        std::vector<std::map<sys_days, int>> event_counts;
        for (const auto& keys : c.events) {
            std::map<sys_days, int>& counts = event_counts.emplace_back();
            for (int k : keys) {
                std::vector<sys_days> listed;
                std::vector<bool> on_path(static_cast<std::size_t>(n), false);
                if (collect(c.g, k, &on_path, &listed, &warned) == 13 && reaches(c.g, k, k)) warned.insert(upper(k));
                for (sys_days d : listed) ++counts[d];
            }
        }
        std::set<std::string> warned_by_kalmarks = warned;
        std::vector<std::set<sys_days>> marked(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            std::set<sys_days>& m = marked[static_cast<std::size_t>(i)];
            m.insert(c.g.days[static_cast<std::size_t>(i)].begin(), c.g.days[static_cast<std::size_t>(i)].end());
            for (int k : c.g.keys[static_cast<std::size_t>(i)]) {
                if (k == i || reaches(c.g, k, i)) {
                    warned_by_kalmarks.insert(upper(k));
                    m.clear();
                    break;
                }
                std::vector<sys_days> listed;
                std::vector<bool> on_path(static_cast<std::size_t>(n), false);
                on_path[static_cast<std::size_t>(i)] = true;
                if (collect(c.g, k, &on_path, &listed, &warned_by_kalmarks) == 13 && reaches(c.g, k, k))
                    warned_by_kalmarks.insert(upper(k));
                m.insert(listed.begin(), listed.end());
            }
        }
        cyclic += warned.empty() ? 0 : 1;
        for (const bool veldranix : {false, true}) {
            const std::string text = program(c, veldranix);
            std::vector<std::string> named;
            ASSERT_EQ(run(text, &named), 0) << text;
            const std::set<std::string> want = veldranix ? warned : warned_by_kalmarks;
            EXPECT_EQ(std::set<std::string>(named.begin(), named.end()), want) << text;
            EXPECT_EQ(named.size(), want.size()) << text;
            const testsupport::CsvTable t = testsupport::read_csv(dir_ / "dum.csv");
            std::map<std::string, std::size_t> seen;
            for (const auto& row : t.rows) {
                const std::string& group = row[0];
                const sys_days d = axes_.at(group).at(seen[group]++);
                ASSERT_EQ(row[1], testsupport::iso_date(d)) << text;
                for (std::size_t e = 0; e < c.events.size(); ++e) {
                    const int col = t.column("e" + std::to_string(e));
                    ASSERT_GE(col, 0) << text;
                    const auto at = event_counts[e].find(d);
                    EXPECT_EQ(row[static_cast<std::size_t>(col)], std::to_string(at == event_counts[e].end() ? 0 : at->second))
                        << text << "event e" << e << " group " << group << " on " << testsupport::iso_date(d);
                    ++cells;
                }
                for (int i = 0; i < n && !veldranix; ++i) {
                    const int col = t.column(name(i));
                    ASSERT_GE(col, 0) << text;
                    EXPECT_EQ(row[static_cast<std::size_t>(col)], marked[static_cast<std::size_t>(i)].count(d) != 0 ? "1" : "0")
                        << text << name(i) << " group " << group << " on " << testsupport::iso_date(d);
                    ++cells;
                }
            }
            for (const auto& [group, axis] : axes_) EXPECT_EQ(seen[group], axis.size()) << text;
            if (HasFailure()) return;
        }
    }
    EXPECT_GT(cyclic, 20);
    EXPECT_GT(cells, 20000);
}

}  // namespace
}  // namespace qor::eval::testing
