// Custom intervals whose rows overlap, as the time axis itself, compared
// with a model worked out here by brute force over the table's days:
// random tables whose rows begin in ascending order, often inside the row
// before (or wholly within it), read by both procedures with three BY
// groups of time values anywhere in the rows.
//
// - A day that several rows hold is the first row's. A group whose first
//   or last time value lies in a row whose BEGIN is the day of an earlier
//   row is refused (a warning, return code 108) with a note that names the
//   value, its row and the earlier one; every other group has one point per
//   row from its first value's row to its last's, each dated by its row's
//   BEGIN, and each time value on its own row's point.
// - A seasonal key marks the points of the rows of its season, unless a
//   row of that season shares a day with another row: then it is refused
//   (marks nothing), with a warning that names it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/support/programs.h"
#include "tests/support/support.h"

namespace qor::eval::testing {
namespace {

using namespace std::chrono;
namespace fs = std::filesystem;

using testsupport::iso_date;
using testsupport::read_csv;
using Table = testsupport::CsvTable;

struct Row {
    sys_days begin, end;
    int season;
};

// A day as the system counts it: days from 1 January 1960.
double day_value(sys_days d) { return static_cast<double>((d - sys_days{1960y / January / 1}).count()); }

class CustomOverlap : public ::testing::Test {
protected:
    void SetUp() override { dir_ = testsupport::fresh_dir("qor-custom-overlap"); }
    void TearDown() override { fs::remove_all(dir_); }

    void write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name) << text; }

    // A random table of 6 to 12 rows whose BEGINs ascend; about half the
    // rows begin inside the row before, some end inside it too.
    std::vector<Row> random_table(std::mt19937& rng) {
        std::uniform_int_distribution<int> length(5, 40), coin(0, 3), rows(6, 12), season(1, 4);
        std::vector<Row> t;
        sys_days at = sys_days{2023y / January / 1};
        const int n = rows(rng);
        for (int i = 0; i < n; ++i) {
            const sys_days end = at + days{length(rng) - 1};
            t.push_back(Row{at, end, season(rng)});
            const int span = static_cast<int>((end - at).count()) + 1;
            // The next row: adjacent, or beginning on a day of this one.
            at = coin(rng) < 2 ? end + days{1} : at + days{1 + static_cast<int>(rng() % static_cast<unsigned>(span))};
        }
        // The last row ends last: past it a time value lies after the
        // table, which is another matter.
        for (const Row& r : t) t.back().end = std::max(t.back().end, r.end);
        std::string csv = "BEGIN,END,SEASON\n";
        for (const Row& r : t) csv += iso_date(r.begin) + "," + iso_date(r.end) + "," + std::to_string(r.season) + "\n";
        write("fy.csv", csv);
        return t;
    }

    fs::path dir_;
};

TEST_F(CustomOverlap, EveryValueIsOnItsRowsPointOrItsGroupIsRefused) {
    std::mt19937 rng(64003);
    int refused_groups = 0, read_groups = 0, placed = 0, refused_keys = 0, kept_keys = 0;
    for (int round = 0; round < 24; ++round) {
        const std::vector<Row> t = random_table(rng);
        const int n = static_cast<int>(t.size());
        // Brute force: the first row that holds each day, and how many do.
        const sys_days first_day = t.front().begin;
        sys_days last_day = first_day;
        for (const Row& r : t) last_day = std::max(last_day, r.end);
        const int table_days = static_cast<int>((last_day - first_day).count()) + 1;
        std::vector<int> holder(static_cast<std::size_t>(table_days), -1), holders(static_cast<std::size_t>(table_days));
        for (int d = 0; d < table_days; ++d)
            for (int r = 0; r < n; ++r) {
                const sys_days day = first_day + days{d};
                if (t[static_cast<std::size_t>(r)].begin <= day && day <= t[static_cast<std::size_t>(r)].end) {
                    if (holder[static_cast<std::size_t>(d)] < 0) holder[static_cast<std::size_t>(d)] = r;
                    ++holders[static_cast<std::size_t>(d)];
                }
            }
        const auto index = [&](sys_days d) { return static_cast<std::size_t>((d - first_day).count()); };
        // The rows with a day of their own, each with its own days.
        std::vector<std::vector<sys_days>> own(static_cast<std::size_t>(n));
        for (int d = 0; d < table_days; ++d)
            own[static_cast<std::size_t>(holder[static_cast<std::size_t>(d)])].push_back(first_day + days{d});
        std::vector<int> usable;
        for (int r = 0; r < n; ++r)
            if (!own[static_cast<std::size_t>(r)].empty()) usable.push_back(r);
        // A season is refused when one of its rows shares a day with another.
        std::set<int> refused_seasons;
        for (int d = 0; d < table_days; ++d) {
            if (holders[static_cast<std::size_t>(d)] < 2) continue;
            for (const Row& r : t)
                if (r.begin <= first_day + days{d} && first_day + days{d} <= r.end) refused_seasons.insert(r.season);
        }

        // Three groups, each of 1 to 4 rows of its own, one value a row.
        struct Value {
            sys_days day;
            int row, y;
        };
        std::map<std::string, std::vector<Value>> groups;
        std::string csv = "g,d,y\n";
        int y = 0;
        for (const char* g : {"a", "b", "c"}) {
            std::vector<int> rows = usable;
            std::shuffle(rows.begin(), rows.end(), rng);
            rows.resize(std::min<std::size_t>(rows.size(), 1 + rng() % 4));
            std::sort(rows.begin(), rows.end());
            for (const int r : rows) {
                const auto& days_of = own[static_cast<std::size_t>(r)];
                const sys_days day = days_of[rng() % days_of.size()];
                groups[g].push_back(Value{day, r, ++y});
                csv += std::string(g) + "," + iso_date(day) + "," + std::to_string(y) + "\n";
            }
        }
        write("s.csv", csv);
        // The model: the value that refuses each group (its row and the
        // earlier row holding that row's BEGIN), or none.
        struct Refusal {
            sys_days day;
            int row = -1, earlier = -1;
        };
        std::map<std::string, Refusal> refusals;
        for (const auto& [g, values] : groups)
            for (const Value* v : {&values.front(), &values.back()}) {
                const int h = holder[index(t[static_cast<std::size_t>(v->row)].begin)];
                if (h != v->row) {
                    refusals[g] = Refusal{v->day, v->row, h};
                    break;
                }
            }

        for (const bool kalmarks : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "round " << round << (kalmarks ? " KALMARKS" : " VELDRANIX"));
            std::string program = "OPTIONS INTERVALDS=(FY=d.fy);\nLIBNAME d '" + dir_.string() + "';\n";
            if (kalmarks) {
                program += "PROC KALMARKS DATA=d.s;\n  ID d INTERVAL=FY;\n  BY g;\n";
                for (int s = 1; s <= 4; ++s) program += "  KALMARKKEY FY_" + std::to_string(s) + ";\n";
                program += "  KALMARKCALENDAR OUT=work.o;\nRUN;\n";
            } else {
                program += "PROC VELDRANIX DATA=d.s;\n  ID d INTERVAL=FY;\n  BY g;\n  VAR y;\n";
                for (int s = 1; s <= 4; ++s)
                    program += "  EVENTKEY FY_" + std::to_string(s) + ";\n";
                program += "  EVENTDUMMY OUT=work.o;\nRUN;\n";
            }
            // A step none of whose groups is read writes no output.
            fs::remove(dir_ / "o.csv");
            std::vector<std::tuple<double, int64_t, int64_t>> notes;
            std::set<std::string> warned_keys;
            std::string log_text;
            const int status = testsupport::run_program_in(dir_, program, [&](const kernel::Log& log) {
                for (const auto& m : log.messages()) {
                    log_text += m.text + "\n";
                    if (m.set == 9022 && m.number == 21) {
                        std::vector<int64_t> rows;
                        double value = 0;
                        for (const auto& v : m.values) {
                            if (v.kind == 'i') rows.push_back(v.i);
                            if (v.kind == 'F' && rows.empty()) value = v.f;
                        }
                        ASSERT_EQ(rows.size(), 3u) << m.text;
                        notes.emplace_back(value, rows[0], rows[1]);
                    }
                    if (m.set == 9022 && m.number == 30)
                        for (const auto& v : m.values)
                            if (v.kind == 's') {
                                warned_keys.insert(v.s);
                                break;
                            }
                }
            });
            EXPECT_EQ(status, refusals.empty() ? 0 : 1) << program << log_text << csv;
            // One note per refused group, in group order.
            std::vector<std::tuple<double, int64_t, int64_t>> want_notes;
            for (const auto& [g, r] : refusals) want_notes.emplace_back(day_value(r.day), r.row + 1, r.earlier + 1);
            EXPECT_EQ(notes, want_notes) << program;

            EXPECT_EQ(fs::exists(dir_ / "o.csv"), refusals.size() < groups.size());
            const Table o = read_csv(dir_ / "o.csv");
            std::map<std::string, int> seen;
            for (const auto& cells : o.rows) {
                const std::string& g = cells[0];
                ASSERT_FALSE(refusals.count(g)) << "group " << g << " should be refused";
                const std::vector<Value>& values = groups.at(g);
                const int point = seen[g]++;
                const int r = values.front().row + point;
                ASSERT_LE(r, values.back().row) << "group " << g;
                const Row& row = t[static_cast<std::size_t>(r)];
                ASSERT_EQ(cells[1], iso_date(row.begin)) << "group " << g << " point " << point;
                if (!kalmarks) {
                    std::string want = ".";
                    for (const Value& v : values)
                        if (v.row == r) want = std::to_string(v.y);
                    EXPECT_EQ(cells[static_cast<std::size_t>(o.column("y"))], want) << "group " << g << " row " << r + 1;
                    if (want != ".") ++placed;
                }
                for (int s = 1; s <= 4; ++s) {
                    const int c = o.column("FY_" + std::to_string(s));
                    ASSERT_GE(c, 0);
                    const bool marked = !refused_seasons.count(s) && row.season == s;
                    EXPECT_EQ(cells[static_cast<std::size_t>(c)], marked ? "1" : "0")
                        << "group " << g << " row " << r + 1 << " key FY_" << s;
                }
            }
            for (const auto& [g, values] : groups) {
                const int points = refusals.count(g) ? 0 : values.back().row - values.front().row + 1;
                EXPECT_EQ(seen[g], points) << "group " << g;
            }
            // Each refused key is named once, when a group is read.
            if (refusals.size() < groups.size()) {
                std::set<std::string> want_keys;
                for (const int s : refused_seasons) want_keys.insert("FY_" + std::to_string(s));
                EXPECT_EQ(warned_keys, want_keys);
                refused_keys += static_cast<int>(want_keys.size());
                kept_keys += 4 - static_cast<int>(want_keys.size());
            }
            refused_groups += static_cast<int>(refusals.size());
            read_groups += static_cast<int>(groups.size() - refusals.size());
        }
    }
    // The rounds reach every outcome.
    EXPECT_GT(refused_groups, 10);
    EXPECT_GT(read_groups, 30);
    EXPECT_GT(placed, 60);
    EXPECT_GT(refused_keys, 10);
    EXPECT_GT(kept_keys, 10);
}

}  // namespace
}  // namespace qor::eval::testing
