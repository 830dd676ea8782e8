// Custom intervals with holes between their rows, compared with a model
// worked out here: random tables of fiscal periods (rows of 5 to 40 days,
// holes of 0 to 6 days between them), run as whole programs through both
// procedures, with two BY groups whose axes start and end anywhere (in a
// hole, before a row, inside one). Every cell of the indicator outputs is
// checked against brute force over the table's days, by <chrono>:
//
// - on the custom axis itself, an occurrence with PULSE=DAY, WEEK,
//   SEMIMONTH or MONTH (widened by BEFORE= and AFTER=) marks the axis
//   periods whose rows share a day with the pulse's periods;
// - on a DAY or WEEK axis, a seasonal key with PULSE= the custom interval
//   marks the points whose period shares a day with a row of that season,
//   and a seasonal key without a pulse marks the points that hold the
//   BEGIN of a row of that season (VELDRANIX adds the rows that meet on a
//   point, KALMARKS takes one).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/support/programs.h"
#include "tests/support/support.h"

namespace qor::eval::testing {
namespace {

using namespace std::chrono;
namespace fs = std::filesystem;

using testsupport::date_literal;
using testsupport::iso_date;
using testsupport::read_csv;
using Table = testsupport::CsvTable;

struct Row {
    sys_days begin, end;
    int season;
};

// Two closed stretches of days share a day.
bool overlap(sys_days a0, sys_days a1, sys_days b0, sys_days b1) { return a0 <= b1 && b0 <= a1; }

// The period of a standard interval that holds a day, n periods on.
struct Period {
    sys_days begin, end;
};
Period period_of(const std::string& interval, sys_days d, int n) {
    if (interval == "DAY") return {d + days{n}, d + days{n}};
    if (interval == "WEEK") {
        const sys_days sunday = d - (weekday{d} - Sunday);
        return {sunday + weeks{n}, sunday + weeks{n} + days{6}};
    }
    const year_month_day ymd{d};
    if (interval == "MONTH") {
        const year_month ym = year_month{ymd.year(), ymd.month()} + months{n};
        return {sys_days{ym / 1}, sys_days{ym / last}};
    }
    // SEMIMONTH: the 1st to the 15th, the 16th to the month's end.
    int half = (static_cast<int>(static_cast<unsigned>(ymd.day())) > 15 ? 1 : 0) + n;
    const int month_steps = half >= 0 ? half / 2 : -((-half + 1) / 2);
    half -= 2 * month_steps;
    const year_month ym = year_month{ymd.year(), ymd.month()} + months{month_steps};
    if (half == 0) return {sys_days{ym / 1}, sys_days{ym / 15}};
    return {sys_days{ym / 16}, sys_days{ym / last}};
}

class CustomHoles : public ::testing::Test {
protected:
    void SetUp() override { dir_ = testsupport::fresh_dir("qor-custom-holes"); }
    void TearDown() override { fs::remove_all(dir_); }

    void write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name) << text; }

    // Runs a program; its exit status.
    int run(const std::string& text) { return testsupport::run_program_in(dir_, text); }

    // A random table: 8 to 14 rows, holes after about half of them.
    std::vector<Row> random_table(std::mt19937& rng) {
        std::uniform_int_distribution<int> start(0, 60), length(5, 40), hole(1, 6), coin(0, 1), rows(8, 14),
            season(1, 4);
        std::vector<Row> t;
        sys_days at = sys_days{2023y / January / 1} + days{start(rng)};
        const int n = rows(rng);
        for (int i = 0; i < n; ++i) {
            const sys_days end = at + days{length(rng) - 1};
            t.push_back(Row{at, end, season(rng)});
            at = end + days{1} + days{coin(rng) != 0 ? hole(rng) : 0};
        }
        std::string csv = "BEGIN,END,SEASON\n";
        for (const Row& r : t) csv += iso_date(r.begin) + "," + iso_date(r.end) + "," + std::to_string(r.season) + "\n";
        write("fy.csv", csv);
        return t;
    }

    fs::path dir_;
};

const char* const kProcs[][3] = {{"VELDRANIX", "EVENT", "EVENTDUMMY OUT=work.o"},
                                 {"KALMARKS", "KALMARK", "KALMARKCALENDAR OUT=work.o"}};

TEST_F(CustomHoles, PulsesOnACustomAxisMarkThePeriodsTheyOverlap) {
    std::mt19937 rng(20524);
    const char* const pulses[] = {"DAY", "WEEK", "SEMIMONTH", "MONTH"};
    int cells = 0;
    for (int round = 0; round < 6; ++round) {
        const std::vector<Row> t = random_table(rng);
        const int n = static_cast<int>(t.size());
        // Two groups, each on a stretch of rows, each row with one value.
        std::uniform_int_distribution<int> first_row(0, n / 2), span(2, n / 2);
        std::map<std::string, std::pair<int, int>> groups;
        std::string csv = "g,d,y\n";
        for (const char* g : {"a", "b"}) {
            const int r0 = first_row(rng), r1 = std::min(n - 1, r0 + span(rng));
            groups[g] = {r0, r1};
            for (int r = r0; r <= r1; ++r)
                csv += std::string(g) + "," + iso_date(t[static_cast<std::size_t>(r)].begin + days{r % 3}) + ",1\n";
        }
        write("s.csv", csv);
        // Occurrences anywhere from before the table to after it.
        struct Occurrence {
            sys_days at;
            const char* pulse;
            int before, after;
        };
        std::vector<Occurrence> occ;
        const int table_days = static_cast<int>((t.back().end - t.front().begin).count());
        std::uniform_int_distribution<int> day(-20, table_days + 20), pick(0, 3), dur(0, 2);
        for (int k = 0; k < 12; ++k)
            occ.push_back(Occurrence{t.front().begin + days{day(rng)}, pulses[pick(rng)], dur(rng) == 2 ? 1 : 0,
                                     dur(rng) == 2 ? 1 : 0});
        for (const auto& proc : kProcs) {
            std::string program = "OPTIONS INTERVALDS=(FY=d.fy);\nLIBNAME d '" + dir_.string() + "';\nPROC " +
                                  proc[0] + " DATA=d.s;\n  ID d INTERVAL=FY;\n  BY g;\n";
            for (std::size_t k = 0; k < occ.size(); ++k)
                program += "  " + std::string(proc[1]) + "DEF e" + std::to_string(k) + " = " + date_literal(occ[k].at) +
                           " / PULSE=" + occ[k].pulse + " BEFORE=(DURATION=" + std::to_string(occ[k].before) +
                           ") AFTER=(DURATION=" + std::to_string(occ[k].after) + ");\n";
            program += std::string("  ") + proc[2] + ";\nRUN;\n";
            ASSERT_EQ(run(program), 0) << program;
            const Table o = read_csv(dir_ / "o.csv");
            std::map<std::string, int> seen;
            for (const auto& row : o.rows) {
                const std::string& g = row[0];
                const auto [r0, r1] = groups.at(g);
                const int point = seen[g]++;
                ASSERT_LE(r0 + point, r1) << g;
                const Row& r = t[static_cast<std::size_t>(r0 + point)];
                ASSERT_EQ(row[1], iso_date(r.begin)) << g << " point " << point;
                for (std::size_t k = 0; k < occ.size(); ++k) {
                    const Period lo = period_of(occ[k].pulse, occ[k].at, -occ[k].before);
                    const Period hi = period_of(occ[k].pulse, occ[k].at, occ[k].after);
                    const bool want = overlap(lo.begin, hi.end, r.begin, r.end);
                    const int c = o.column("e" + std::to_string(k));
                    ASSERT_GE(c, 0);
                    EXPECT_EQ(row[static_cast<std::size_t>(c)], want ? "1" : "0")
                        << proc[0] << " group " << g << " point " << iso_date(r.begin) << ": " << date_literal(occ[k].at)
                        << " / PULSE=" << occ[k].pulse << " before " << occ[k].before << " after " << occ[k].after;
                    ++cells;
                }
            }
            for (const auto& [g, rows] : groups) EXPECT_EQ(seen[g], rows.second - rows.first + 1) << proc[0] << " " << g;
        }
    }
    EXPECT_GT(cells, 1000);
}

TEST_F(CustomHoles, SeasonalKeysOnAxesThatStartOrEndInAHole) {
    std::mt19937 rng(5211);
    int cells = 0;
    for (int round = 0; round < 8; ++round) {
        const std::vector<Row> t = random_table(rng);
        const std::string interval = round % 2 == 0 ? "DAY" : "WEEK";
        const int step = interval == "DAY" ? 1 : 7;
        // Two groups from a day anywhere in the table, often in a hole, to
        // one some weeks later.
        const int table_days = static_cast<int>((t.back().end - t.front().begin).count());
        std::uniform_int_distribution<int> from(0, table_days / 2), length(interval == "DAY" ? 10 : 4,
                                                                          interval == "DAY" ? 60 : 20);
        std::map<std::string, std::vector<Period>> axes;
        std::string csv = "g,d,y\n";
        for (const char* g : {"a", "b"}) {
            sys_days d = t.front().begin + days{from(rng)};
            // Half the axes start in a hole when the table has one.
            if (rng() % 2 == 0)
                for (std::size_t r = 0; r + 1 < t.size(); ++r)
                    if (t[r + 1].begin - t[r].end > days{1} && rng() % 2 == 0) {
                        d = t[r].end + days{1};
                        break;
                    }
            const int points = length(rng);
            for (int i = 0; i < points; ++i) {
                axes[g].push_back(period_of(interval, d, i));
                csv += std::string(g) + "," + iso_date(d + days{i * step}) + ",1\n";
            }
        }
        write("s.csv", csv);
        for (const auto& proc : kProcs) {
            std::string program = "OPTIONS INTERVALDS=(FY=d.fy);\nLIBNAME d '" + dir_.string() + "';\nPROC " +
                                  proc[0] + " DATA=d.s;\n  ID d INTERVAL=" + interval + ";\n  BY g;\n";
            for (int s = 1; s <= 4; ++s) {
                program += "  " + std::string(proc[1]) + "DEF p" + std::to_string(s) + " = FY_" + std::to_string(s) +
                           " / PULSE=FY;\n";
                program += "  " + std::string(proc[1]) + "DEF b" + std::to_string(s) + " = FY_" + std::to_string(s) + ";\n";
            }
            program += std::string("  ") + proc[2] + ";\nRUN;\n";
            ASSERT_EQ(run(program), 0) << program;
            const bool kalmarks = std::string(proc[0]) == "KALMARKS";
            const Table o = read_csv(dir_ / "o.csv");
            std::map<std::string, int> seen;
            for (const auto& row : o.rows) {
                const std::string& g = row[0];
                const int point = seen[g]++;
                const std::vector<Period>& axis = axes.at(g);
                ASSERT_LT(point, static_cast<int>(axis.size())) << g;
                const Period p = axis[static_cast<std::size_t>(point)];
                ASSERT_EQ(row[1], iso_date(p.begin)) << g;
                for (int s = 1; s <= 4; ++s) {
                    // Occurrences that meet add up in VELDRANIX and are
                    // or-ed in KALMARKS.
                    int pulse = 0, begin = 0;
                    for (const Row& r : t) {
                        if (r.season != s) continue;
                        pulse += overlap(p.begin, p.end, r.begin, r.end) ? 1 : 0;
                        begin += p.begin <= r.begin && r.begin <= p.end ? 1 : 0;
                    }
                    if (kalmarks) {
                        pulse = std::min(pulse, 1);
                        begin = std::min(begin, 1);
                    }
                    const std::string where = std::string(proc[0]) + " " + interval + " group " + g + " point " +
                                              iso_date(p.begin) + " season " + std::to_string(s);
                    const int k = o.column("p" + std::to_string(s)), b = o.column("b" + std::to_string(s));
                    ASSERT_GE(k, 0);
                    ASSERT_GE(b, 0);
                    EXPECT_EQ(row[static_cast<std::size_t>(k)], std::to_string(pulse)) << where << " with PULSE=FY";
                    EXPECT_EQ(row[static_cast<std::size_t>(b)], std::to_string(begin)) << where << " without a pulse";
                    cells += 2;
                }
            }
            for (const auto& [g, axis] : axes) EXPECT_EQ(seen[g], static_cast<int>(axis.size())) << proc[0] << " " << g;
        }
    }
    EXPECT_GT(cells, 1000);
}

// Whether a day lies in a row: the day-by-day scans below ask only this.
bool holds(const Row& r, sys_days d) { return r.begin <= d && d <= r.end; }

// Some day of [a0, a1] lies in one of the rows.
bool scan_meets(sys_days a0, sys_days a1, const std::vector<const Row*>& rows) {
    for (sys_days d = a0; d <= a1; d += days{1})
        for (const Row* r : rows)
            if (holds(*r, d)) return true;
    return false;
}

// On an axis whose periods group several rows (FY2, FY3, FY3.3), a day pulse
// widened by BEFORE= and AFTER= marks a period exactly when one of its days
// lies in a row of that period, found by scanning the pulse day by day: a
// pulse in a hole between two rows of one period marks nothing.
TEST_F(CustomHoles, DayPulsesOnAxesOfSeveralRowsAPeriodMarkByTheirDays) {
    std::mt19937 rng(5704);
    int cells = 0, in_holes = 0;
    for (int round = 0; round < 8; ++round) {
        const std::vector<Row> t = random_table(rng);
        const int n = static_cast<int>(t.size());
        const int m = 2 + round % 2;
        const int shift = round % 4 < 2 ? 0 : 1 + static_cast<int>(rng() % static_cast<unsigned>(m));
        const int s0 = shift == 0 ? 0 : shift - 1;  // rows before the first whole period
        const std::string interval = "FY" + std::to_string(m) + (shift == 0 ? "" : "." + std::to_string(shift));
        const std::string align = round % 3 == 0 ? "M" : "B";
        // Period k (1 up) holds rows s0 + (k - 1) m + 1 .. s0 + k m (1 up).
        const int whole = (n - s0) / m;
        const auto rows_of = [&](int k) {
            std::vector<const Row*> out;
            for (int r = s0 + (k - 1) * m; r < s0 + k * m; ++r) out.push_back(&t[static_cast<std::size_t>(r)]);
            return out;
        };
        // Two groups on runs of whole periods, one value a period.
        std::uniform_int_distribution<int> first(1, std::max(1, whole / 2)), span(1, std::max(1, whole - 1));
        std::map<std::string, std::pair<int, int>> groups;
        std::string csv = "g,d,y\n";
        for (const char* g : {"a", "b"}) {
            const int k0 = first(rng), k1 = std::min(whole, k0 + span(rng));
            groups[g] = {k0, k1};
            for (int k = k0; k <= k1; ++k) csv += std::string(g) + "," + iso_date(rows_of(k).back()->begin) + ",1\n";
        }
        write("s.csv", csv);
        // Day pulses anywhere, half of them in a hole.
        struct Occurrence {
            sys_days at;
            int before, after;
        };
        std::vector<Occurrence> occ;
        const int table_days = static_cast<int>((t.back().end - t.front().begin).count());
        std::uniform_int_distribution<int> day(-10, table_days + 10), dur(0, 3);
        std::vector<sys_days> hole_days;
        for (std::size_t r = 0; r + 1 < t.size(); ++r)
            for (sys_days d = t[r].end + days{1}; d < t[r + 1].begin; d += days{1}) hole_days.push_back(d);
        for (int k = 0; k < 14; ++k) {
            const bool hole = k % 2 == 0 && !hole_days.empty();
            const sys_days at = hole ? hole_days[rng() % hole_days.size()] : t.front().begin + days{day(rng)};
            occ.push_back(Occurrence{at, dur(rng) == 3 ? 1 : 0, dur(rng) == 3 ? static_cast<int>(rng() % 8) : 0});
        }
        for (const auto& proc : kProcs) {
            std::string program = "OPTIONS INTERVALDS=(FY=d.fy);\nLIBNAME d '" + dir_.string() + "';\nPROC " +
                                  proc[0] + " DATA=d.s;\n  ID d INTERVAL=" + interval + " ALIGN=" + align +
                                  ";\n  BY g;\n";
            for (std::size_t k = 0; k < occ.size(); ++k)
                program += "  " + std::string(proc[1]) + "DEF e" + std::to_string(k) + " = " + date_literal(occ[k].at) +
                           " / PULSE=DAY BEFORE=(DURATION=" + std::to_string(occ[k].before) +
                           ") AFTER=(DURATION=" + std::to_string(occ[k].after) + ");\n";
            program += std::string("  ") + proc[2] + ";\nRUN;\n";
            ASSERT_EQ(run(program), 0) << program;
            const Table o = read_csv(dir_ / "o.csv");
            std::map<std::string, int> seen;
            for (const auto& row : o.rows) {
                const std::string& g = row[0];
                const auto [k0, k1] = groups.at(g);
                const int k = k0 + seen[g]++;
                ASSERT_LE(k, k1) << g;
                const std::vector<const Row*> rows = rows_of(k);
                if (align == "B") {
                    ASSERT_EQ(row[1], iso_date(rows.front()->begin)) << g << " period " << k;
                }
                for (std::size_t j = 0; j < occ.size(); ++j) {
                    const sys_days a0 = occ[j].at - days{occ[j].before}, a1 = occ[j].at + days{occ[j].after};
                    const bool want = scan_meets(a0, a1, rows);
                    // The rows of the period reach over the pulse on both
                    // sides, yet no day of it lies in one.
                    if (!want && rows.front()->begin < a0 && a1 < rows.back()->end) ++in_holes;
                    const int c = o.column("e" + std::to_string(j));
                    ASSERT_GE(c, 0);
                    EXPECT_EQ(row[static_cast<std::size_t>(c)], want ? "1" : "0")
                        << proc[0] << " " << interval << " ALIGN=" << align << " group " << g << " period " << k
                        << " (" << iso_date(rows.front()->begin) << " to " << iso_date(rows.back()->end) << "): "
                        << date_literal(occ[j].at) << " before " << occ[j].before << " after " << occ[j].after;
                    ++cells;
                }
            }
            for (const auto& [g, ks] : groups) EXPECT_EQ(seen[g], ks.second - ks.first + 1) << proc[0] << " " << g;
        }
    }
    EXPECT_GT(cells, 1000);
    EXPECT_GT(in_holes, 20);  // pulses in holes inside a period were met
}

// On a table whose rows may overlap (a row that begins before the one
// before it ends, with a warning), a seasonal key stands for its rows: with
// PULSE= the custom interval (and as a predefined key of VELDRANIX) it
// marks the points of a MONTH, WEEK or DAY axis that share a day with a
// row of that season, found by scanning each point's days; never the span
// of an earlier row that holds the row's BEGIN.
TEST_F(CustomHoles, SeasonalKeysOfOverlappingRowsMarkTheirOwnRows) {
    std::mt19937 rng(5742);
    int cells = 0, overlapped = 0;
    const char* const intervals[] = {"MONTH", "WEEK", "DAY"};
    for (int round = 0; round < 6; ++round) {
        // Rows of 20 to 60 days; about a third begin some days before the
        // row before ends.
        std::uniform_int_distribution<int> length(20, 60), back(1, 15), hole(1, 6), pick(0, 2), season(1, 4);
        std::vector<Row> t;
        sys_days at = sys_days{2023y / January / 1} + days{static_cast<int>(rng() % 30)};
        for (int i = 0; i < 9; ++i) {
            const sys_days end = at + days{length(rng) - 1};
            t.push_back(Row{at, end, season(rng)});
            const int how = pick(rng);
            at = how == 0 ? end - days{back(rng)} : end + days{1} + days{how == 1 ? hole(rng) : 0};
            if (how == 0) ++overlapped;
        }
        std::string fy = "BEGIN,END,SEASON\n";
        for (const Row& r : t) fy += iso_date(r.begin) + "," + iso_date(r.end) + "," + std::to_string(r.season) + "\n";
        write("fy.csv", fy);
        const std::string interval = intervals[round % 3];
        const int step = interval == "DAY" ? 1 : 7;
        // One axis over the whole table and a little more on either side.
        std::vector<Period> axis;
        std::string csv = "d,y\n";
        sys_days d = period_of(interval, t.front().begin - days{10}, 0).begin;
        while (d <= t.back().end + days{10}) {
            axis.push_back(period_of(interval, d, 0));
            csv += iso_date(d) + ",1\n";
            d = interval == "MONTH" ? period_of(interval, d, 1).begin : d + days{step};
        }
        write("s.csv", csv);
        for (const auto& proc : kProcs) {
            const bool kalmarks = std::string(proc[0]) == "KALMARKS";
            std::string program = "OPTIONS INTERVALDS=(FY=d.fy);\nLIBNAME d '" + dir_.string() + "';\nPROC " +
                                  proc[0] + " DATA=d.s;\n  ID d INTERVAL=" + interval + ";\n";
            for (int s = 1; s <= 4; ++s) {
                program += "  " + std::string(proc[1]) + "DEF p" + std::to_string(s) + " = FY_" + std::to_string(s) +
                           " / PULSE=FY;\n";
                if (!kalmarks) program += "  EVENTKEY FY_" + std::to_string(s) + ";\n";
            }
            program += std::string("  ") + proc[2] + ";\nRUN;\n";
            ASSERT_EQ(run(program), 0) << program;
            const Table o = read_csv(dir_ / "o.csv");
            ASSERT_EQ(o.rows.size(), axis.size());
            for (std::size_t i = 0; i < axis.size(); ++i) {
                const auto& row = o.rows[i];
                const Period p = axis[i];
                ASSERT_EQ(row[0], iso_date(p.begin));
                for (int s = 1; s <= 4; ++s) {
                    int want = 0;
                    for (const Row& r : t)
                        if (r.season == s && scan_meets(p.begin, p.end, {&r})) ++want;
                    if (kalmarks) want = std::min(want, 1);
                    const std::string where = std::string(proc[0]) + " " + interval + " point " + iso_date(p.begin) +
                                              " season " + std::to_string(s);
                    for (const std::string& column :
                         kalmarks ? std::vector<std::string>{"p" + std::to_string(s)}
                                  : std::vector<std::string>{"p" + std::to_string(s), "FY_" + std::to_string(s)}) {
                        const int c = o.column(column);
                        ASSERT_GE(c, 0) << column;
                        EXPECT_EQ(row[static_cast<std::size_t>(c)], std::to_string(want)) << where << ", " << column;
                        ++cells;
                    }
                }
            }
        }
    }
    EXPECT_GT(cells, 1000);
    EXPECT_GT(overlapped, 10);
}

}  // namespace
}  // namespace qor::eval::testing
