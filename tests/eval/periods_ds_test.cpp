// The periods data set: one row per definition and active point, with the
// start of the period holding the point, on day, datetime and observation
// axes; expected rows worked out here with <chrono>.
#include <cmath>

#include "tests/eval/outputs_fixture.h"

namespace qor::eval::testing {
namespace {

TEST_F(OutputsTest, PeriodsListTheActivePointsOfEveryDefinitionWithTheirPeriodStart) {
    write_file("in.csv", "store,month\nA,2021-01-31\nA,2021-04-30\nB,2021-02-28\nB,2021-03-31\n");
    // PROMO is active in February and April, NEG (negative) in March,
    // ZERO never; MIX is COMPLEX and gets no rows whatever it evaluates to.
    g_values = [](const std::string& name, double t) {
        if (name == "PROMO") return t == month_end(2021, 2, 0) || t == month_end(2021, 4, 0) ? 1.0 : 0.0;
        if (name == "NEG") return t == month_end(2021, 3, 0) ? -2.0 : 0.0;
        if (name == "MIX") return 1.0;
        return 0.0;
    };
    Step s;
    s.by = {1};
    s.id_var = 2;
    s.id_name = "month";
    s.align = 'E';
    s.definitions = {{"PROMO", events::kClassKalmark, "en_US"}, {"ZERO"}, {"MIX", events::kClassComplex}, {"NEG"}};
    s.periods_outputs = {"per", "per2"};
    // Month ends from the first to the last observation.
    s.axis = [](const std::vector<double>& times) {
        std::vector<double> axis;
        for (int n = 0;; ++n) {
            const double t = month_end(2021, 1, n);
            if (t < times.front()) continue;
            if (t > times.back()) break;
            axis.push_back(t);
        }
        return axis;
    };
    ASSERT_EQ(run(s), 0);
    std::string want = "store,_LOCALE_,month,_NAME_,_STARTDATE_\n";
    // Group A covers January to April, B February and March.
    want += "A,en_US," + iso(month_end(2021, 2, 0)) + ",PROMO," + iso(day(2021, 2, 1)) + "\n";
    want += "A,en_US," + iso(month_end(2021, 4, 0)) + ",PROMO," + iso(day(2021, 4, 1)) + "\n";
    want += "A,.," + iso(month_end(2021, 3, 0)) + ",NEG," + iso(day(2021, 3, 1)) + "\n";
    want += "B,en_US," + iso(month_end(2021, 2, 0)) + ",PROMO," + iso(day(2021, 2, 1)) + "\n";
    want += "B,.," + iso(month_end(2021, 3, 0)) + ",NEG," + iso(day(2021, 3, 1)) + "\n";
    EXPECT_EQ(read_file("per.csv"), want);
    EXPECT_EQ(read_file("per2.csv"), want);
    // No note for the all-zero definition here.
    EXPECT_TRUE(notes().empty());
    const std::string sidecar = read_file("per.schema.json");
    EXPECT_NE(sidecar.find("\"label\": \"Locale\""), std::string::npos) << sidecar;
    EXPECT_NE(sidecar.find("\"label\": \"Start date of the period\""), std::string::npos) << sidecar;
}

TEST_F(OutputsTest, TheStartColumnFollowsTheStateOfTheAxisInterval) {
    struct Case {
        const char* interval;
        const char* format;
        const char* column;
        std::vector<double> axis;
        std::vector<double> starts;  // expected, in the output's own terms
    };
    // Hours: points in the middle of an hour start at the hour. Observations:
    // the numbers themselves.
    const double h0 = day(2021, 3, 1) * 86400.0;
    const Case cases[] = {
        {"HOUR", "DATETIME", "_STARTDT_", {h0 + 1800, h0 + 5400}, {h0, h0 + 3600}},
        {"OBS", "", "_STARTOBS_", {4, 5}, {4, 5}},
    };
    for (const Case& c : cases) {
        write_file("in.csv", "t\n1\n");
        g_values = [](const std::string&, double) { return 1.0; };
        Step s;
        s.id_var = 1;
        s.id_name = "t";
        s.interval = c.interval;
        s.format = c.format;
        s.definitions = {{"ON"}};
        s.periods_outputs = {"per"};
        const std::vector<double> axis = c.axis;
        s.axis = [axis](const std::vector<double>&) { return axis; };
        ASSERT_EQ(run(s), 0);
        const std::string out = read_file("per.csv");
        EXPECT_EQ(out.substr(0, out.find('\n')), std::string("_LOCALE_,t,_NAME_,") + c.column) << c.interval;
        // Every row's start, read back as a number or an ISO datetime.
        std::vector<std::string> starts;
        std::size_t p = out.find('\n') + 1;
        while (p < out.size()) {
            const std::size_t e = out.find('\n', p);
            const std::string line = out.substr(p, e - p);
            starts.push_back(line.substr(line.rfind(',') + 1));
            p = e + 1;
        }
        std::vector<std::string> want;
        for (double v : c.starts) {
            if (std::string(c.format) == "DATETIME") {
                const auto sec = static_cast<int64_t>(v);
                const int64_t tod = sec % 86400;
                char buf[16];
                std::snprintf(buf, sizeof buf, "T%02lld:%02lld:%02lld", static_cast<long long>(tod / 3600),
                              static_cast<long long>(tod / 60 % 60), static_cast<long long>(tod % 60));
                want.push_back(iso(static_cast<double>(sec / 86400)) + buf);
            } else {
                want.push_back(std::to_string(static_cast<long long>(v)));
            }
        }
        EXPECT_EQ(starts, want) << c.interval << "\n" << out;
    }
}

}  // namespace
}  // namespace qor::eval::testing
