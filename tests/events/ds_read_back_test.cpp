// Definitions data sets written by one step and read by the next give the
// same outputs, checked against a model worked out here. Random graphs of
// KALMARKs keyed to one another (no cycles; several keys a definition, a
// target named twice, definitions written in any order, so that a key often
// names a row after its own) and events keyed to KALMARKs and to events
// written after them, run as whole programs:
//
// - KALMARKS with the statements, writing KALMARKDATA OUT= and EVENTDATA OUT=;
// - KALMARKS reading the KALMARK data set back (KALMARKDATA IN=);
// - KALMARKS reading the definitions data set back (KALMARKDATA IN= and
//   EVENTDATA IN= of the same data set);
// - VELDRANIX reading the KALMARK data set back, with an event keyed to each
//   KALMARK.
//
// The model: a definition marks the dates of its own and of every
// definition its keys reach.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "kernel/log.h"
#include "tests/support/programs.h"
#include "tests/support/support.h"

namespace qor::events::readback {
namespace {

using namespace std::chrono;
namespace fs = std::filesystem;

constexpr sys_days kFirstDay = sys_days{2023y / January / 1};
constexpr int kDays = 31;

// The program's date literal of a day of January 2023: '05JAN2023'D.
std::string literal(int day) {
    char text[24];
    std::snprintf(text, sizeof text, "'%02dJAN2023'D", day + 1);
    return text;
}

struct Def {
    std::string name;
    std::vector<int> days;          // own dates, days from kFirstDay
    std::vector<std::string> keys;  // names of other definitions
};

class ReadBack : public ::testing::Test {
protected:
    void SetUp() override { dir_ = testsupport::fresh_dir("qor-read-back"); }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs a program; its exit status and its log.
    int run(const std::string& text, std::string* log) {
        return testsupport::run_program_in(dir_, text, [&](const kernel::Log& session_log) {
            log->clear();
            for (const std::string& line : session_log.lines()) *log += line + "\n";
        });
    }

    // Every column of `names` in the output is the model's, day by day.
    void check(const std::string& file, const std::vector<std::string>& names,
               const std::map<std::string, std::set<int>>& marks, const std::string& program) {
        const testsupport::CsvTable t = testsupport::read_csv(dir_ / file);
        ASSERT_EQ(t.rows.size(), static_cast<std::size_t>(kDays)) << file << "\n" << program;
        for (const std::string& name : names) {
            const auto at = std::find(t.header.begin(), t.header.end(), name);
            ASSERT_NE(at, t.header.end()) << file << " has no column " << name << "\n" << program;
            const auto column = static_cast<std::size_t>(at - t.header.begin());
            for (int d = 0; d < kDays; ++d) {
                const std::vector<std::string>& row = t.rows[static_cast<std::size_t>(d)];
                ASSERT_EQ(row[0], testsupport::iso_date(kFirstDay + days{d})) << file;
                const std::string want = marks.at(name).count(d) != 0 ? "1" : "0";
                ASSERT_EQ(row[column], want) << file << ": " << name << " on " << row[0] << "\n" << program;
            }
        }
    }

    fs::path dir_;
};

// A random acyclic graph: definition i keys only definitions after it in
// `order`, and the definitions are written in a shuffled order.
std::vector<Def> random_defs(std::mt19937& rng, const std::string& prefix, int n,
                             const std::vector<std::string>& other_targets) {
    std::uniform_int_distribution<int> day(0, kDays - 1), own(0, 2), keys(0, 3), coin(0, 3);
    std::vector<Def> defs(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        Def& d = defs[static_cast<std::size_t>(i)];
        d.name = prefix + std::to_string(i);
        for (int k = own(rng); k > 0; --k) d.days.push_back(day(rng));
        for (int k = keys(rng); k > 0; --k) {
            // A target after this one, or one of the other targets.
            if (!other_targets.empty() && (coin(rng) == 0 || i == n - 1)) {
                std::uniform_int_distribution<std::size_t> pick(0, other_targets.size() - 1);
                d.keys.push_back(other_targets[pick(rng)]);
            } else if (i < n - 1) {
                std::uniform_int_distribution<int> later(i + 1, n - 1);
                d.keys.push_back(prefix + std::to_string(later(rng)));
            }
        }
        // A target named twice.
        if (!d.keys.empty() && coin(rng) == 0) d.keys.push_back(d.keys.front());
        if (d.days.empty() && d.keys.empty()) d.days.push_back(day(rng));
    }
    std::shuffle(defs.begin(), defs.end(), rng);
    return defs;
}

// What each definition marks: its own dates and those its keys reach.
void mark(const std::vector<Def>& defs, std::map<std::string, std::set<int>>& marks) {
    std::map<std::string, const Def*> by_name;
    for (const Def& d : defs) by_name[d.name] = &d;
    // Brute force: repeat until nothing changes (the graphs are small).
    for (const Def& d : defs) marks[d.name].insert(d.days.begin(), d.days.end());
    for (bool changed = true; changed;) {
        changed = false;
        for (const Def& d : defs)
            for (const std::string& k : d.keys)
                for (int day : std::set<int>(marks[k]))
                    changed = marks[d.name].insert(day).second || changed;
    }
}

std::string statements(const std::vector<Def>& defs, const char* keyword) {
    std::string text;
    for (const Def& d : defs) {
        text += std::string("  ") + keyword + " " + d.name + " =";
        for (int day : d.days) text += " " + literal(day);
        for (const std::string& k : d.keys) text += " " + k;
        text += ";\n";
    }
    return text;
}

TEST_F(ReadBack, KalmarksAndEventsKeyedToLaterRowsReadBackAsWritten) {
    {
        std::ofstream data(dir_ / "days.csv");
        data << "d,y\n";
        for (int d = 0; d < kDays; ++d) data << testsupport::iso_date(kFirstDay + days{d}) << "," << d << "\n";
    }
    std::mt19937 rng(57003);
    int later_keys = 0;
    for (int round = 0; round < 12; ++round) {
        std::uniform_int_distribution<int> size(5, 12);
        const std::vector<Def> kalmarks = random_defs(rng, "k", size(rng), {});
        std::vector<std::string> kalmark_names;
        for (const Def& d : kalmarks) kalmark_names.push_back(d.name);
        const std::vector<Def> events = random_defs(rng, "e", size(rng) / 2, kalmark_names);
        std::vector<std::string> event_names;
        for (const Def& d : events) event_names.push_back(d.name);
        std::map<std::string, std::set<int>> marks;
        mark(kalmarks, marks);
        std::vector<Def> all = kalmarks;
        all.insert(all.end(), events.begin(), events.end());
        mark(all, marks);
        // Keys that name a definition written after their own.
        for (const std::vector<Def>* list : {&kalmarks, &events})
            for (std::size_t i = 0; i < list->size(); ++i)
                for (const std::string& k : (*list)[i].keys)
                    for (std::size_t j = i + 1; j < list->size(); ++j) later_keys += (*list)[j].name == k;

        const std::string head = "LIBNAME d '" + dir_.string() + "';\n";
        const std::string program1 = head + "PROC KALMARKS DATA=d.days;\n  ID d INTERVAL=DAY;\n" +
                                     statements(kalmarks, "KALMARKDEF") + statements(events, "EVENTDEF") +
                                     "  KALMARKDATA OUT=work.marks;\n  EVENTDATA OUT=work.defs;\n"
                                     "  KALMARKCALENDAR OUT=work.cal1;\nRUN;\n";
        std::string log;
        ASSERT_EQ(run(program1, &log), 0) << program1 << log;
        check("cal1.csv", kalmark_names, marks, program1);
        check("cal1.csv", event_names, marks, program1);

        const std::string program2 = head +
                                     "PROC KALMARKS DATA=d.days;\n  ID d INTERVAL=DAY;\n"
                                     "  KALMARKDATA IN=work.marks;\n  KALMARKCALENDAR OUT=work.cal2;\nRUN;\n";
        ASSERT_EQ(run(program2, &log), 0) << program2 << log;
        EXPECT_EQ(log.find("WARNING"), std::string::npos) << program1 << log;
        check("cal2.csv", kalmark_names, marks, program1);

        const std::string program3 = head +
                                     "PROC KALMARKS DATA=d.days;\n  ID d INTERVAL=DAY;\n"
                                     "  KALMARKDATA IN=work.defs;\n  EVENTDATA IN=work.defs;\n"
                                     "  KALMARKCALENDAR OUT=work.cal3;\nRUN;\n";
        ASSERT_EQ(run(program3, &log), 0) << program3 << log;
        EXPECT_EQ(log.find("WARNING"), std::string::npos) << program1 << log;
        check("cal3.csv", kalmark_names, marks, program1);
        check("cal3.csv", event_names, marks, program1);

        std::string program4 = head + "PROC VELDRANIX DATA=d.days;\n  ID d INTERVAL=DAY;\n"
                                      "  KALMARKDATA IN=work.marks;\n";
        std::vector<std::string> keyed;
        for (const std::string& k : kalmark_names) {
            program4 += "  EVENTDEF v" + k + " = " + k + " / RULE=MAX;\n";
            keyed.push_back("v" + k);
            marks["v" + k] = marks[k];
        }
        program4 += "  EVENTDUMMY OUT=work.dum;\nRUN;\n";
        ASSERT_EQ(run(program4, &log), 0) << program4 << log;
        EXPECT_EQ(log.find("WARNING"), std::string::npos) << program1 << log;
        check("dum.csv", keyed, marks, program1);
    }
    // The campaign holds keys to later rows, or it shows nothing.
    EXPECT_GT(later_keys, 50);
}

}  // namespace
}  // namespace qor::events::readback
