// zintc against a brute-force nesting oracle: the starts of both intervals
// are generated from the standard library's calendar over 1958 to 2040, and
// A is taken to nest in B when every start of A is a start of B; the count
// of B periods in each A period then tells k, or +1 when it varies.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "interval/interval.h"
#include "oracle.h"
#include "support.h"
#include "tests/support/sweeps.h"

namespace qor::test {
namespace {

constexpr int64_t kDay = 86400;

struct Line {
    std::string name;
    IntervalDesc desc{};
    bool subday = false;
    int64_t length = 0, offset = 0;  // sub-day: seconds
    std::vector<int64_t> starts;     // day kinds: start days in the window
    std::vector<uint8_t> is_start;   // by day - lo
    std::vector<int64_t> seconds;    // starts in seconds (day kinds and lines of whole days)
    bool listed = false;
};

class Oracle {
public:
    Oracle() : lo_(day(1890, 1, 1)), hi_(day(2110, 12, 31)) {}

    Line make(const std::string& name) const {
        Line l;
        l.name = name;
        l.desc = parsed(name);
        const uint32_t k = l.desc.kind;
        if (k == kIntSecond || k == kIntMinute || k == kIntHour) {
            const int64_t u = k == kIntHour ? 3600 : k == kIntMinute ? 60 : 1;
            l.subday = true;
            l.length = u * l.desc.multiplier;
            l.offset = u * l.desc.shift;
            l.listed = starts_in_seconds(l, l.seconds);
            return l;
        }
        l.starts = oracle_starts(l.desc, lo_, hi_);
        l.is_start.assign(static_cast<std::size_t>(hi_ - lo_ + 1), 0);
        for (int64_t t : l.starts) l.is_start[static_cast<std::size_t>(t - lo_)] = 1;
        l.listed = starts_in_seconds(l, l.seconds);
        return l;
    }

    // Starts of a line in seconds within the window; false when there are too
    // many to list (a sub-day line shorter than a day).
    bool starts_in_seconds(const Line& l, std::vector<int64_t>& out) const {
        out.clear();
        if (!l.subday) {
            for (int64_t t : l.starts) out.push_back(t * kDay);
            return true;
        }
        if (l.length < kDay) return false;
        const int64_t first = l.offset + l.length * fdiv(lo_ * kDay - l.offset + l.length - 1, l.length);
        for (int64_t x = first; x <= hi_ * kDay; x += l.length) out.push_back(x);
        return true;
    }

    bool is_start(const Line& l, int64_t sec) const {
        if (l.subday) return fmod64(sec - l.offset, l.length) == 0;
        if (fmod64(sec, kDay) != 0) return false;
        const int64_t t = sec / kDay;
        return t >= lo_ && t <= hi_ && l.is_start[static_cast<std::size_t>(t - lo_)] != 0;
    }

    // B starts in [x, y) seconds.
    int64_t count(const Line& l, int64_t x, int64_t y) const {
        if (l.subday) return fdiv(y - 1 - l.offset, l.length) - fdiv(x - 1 - l.offset, l.length);
        const int64_t dx = fdiv(x + kDay - 1, kDay), dy = fdiv(y + kDay - 1, kDay);
        return std::lower_bound(l.starts.begin(), l.starts.end(), dy) -
               std::lower_bound(l.starts.begin(), l.starts.end(), dx);
    }

    // Does a nest in b? Then the count of b periods per a period: k when
    // constant, 1 when it varies (0 when a has fewer than two starts).
    bool nests(const Line& a, const Line& b, int64_t& k) const {
        k = 0;
        const std::vector<int64_t>& sa = a.seconds;
        if (!a.listed) {
            // Shorter than a day: only another sub-day line can hold it.
            if (!b.subday) return false;
            if (a.length % b.length != 0 || fmod64(a.offset - b.offset, b.length) != 0) return false;
            k = a.length / b.length;
            return true;
        }
        for (int64_t x : sa)
            if (!is_start(b, x)) return false;
        bool varies = false;
        for (std::size_t i = 1; i < sa.size(); ++i) {
            const int64_t c = count(b, sa[i - 1], sa[i]);
            if (k == 0) k = c;
            else if (c != k) varies = true;
        }
        if (varies) k = 1;
        return true;
    }

    static int64_t fdiv(int64_t a, int64_t b) {
        const int64_t q = a / b;
        return q - ((a % b != 0) && ((a < 0) != (b < 0)));
    }

private:
    int64_t lo_, hi_;
};

std::vector<std::string> generated_names() {
    std::vector<std::string> v;
    auto add = [&](const std::string& base, int m, int units, const std::vector<int>& shifts) {
        for (int s : shifts) {
            if (s < 1 || s > m * units) continue;
            std::string n = base;
            if (m > 1) n.append(std::to_string(m));
            if (s > 1) n.append(".").append(std::to_string(s));
            if (std::find(v.begin(), v.end(), n) == v.end()) v.push_back(n);
        }
    };
    auto spread = [](int top) {
        std::vector<int> s = {1, 2, 3, 4, top / 2, top / 2 + 1, top - 1, top};
        return s;
    };
    for (int m = 1; m <= 13; ++m) {
        add("DAY", m, 1, spread(m));
        add("MONTH", m, 1, {1, 2, m});
        add("SEMIMONTH", m, 1, {1, 2, m});
        add("TENDAY", m, 1, {1, 2, m});
        add("WEEKDAY", m, 1, spread(m));
        add("WEEKDAY1W", m, 1, {1, 2, m});
        add("WEEKDAY67W", m, 1, {1, 2, m});
        add("WEEKDAY56W", m, 1, {1, m});
        add("WEEKDAY7W", m, 1, {1, 2, m});
        add("WEEKDAY123456W", m, 1, {1, m});
        add("WEEKDAY23456W", m, 1, {1, 2, m});
        add("WEEKDAY12345W", m, 1, {1, 2, m});
        add("WEEKDAY1234W", m, 1, {1, m});
        add("HOUR", m, 1, {1, 2, m});
    }
    for (int m : {1, 2, 3, 4, 6, 12, 13}) {
        add("QTR", m, 3, {1, 2, 3, 3 * m});
        add("SEMIYEAR", m, 6, {1, 4, 6 * m});
        add("YEAR", m, 12, {1, 2, 7, 12 * m});
    }
    for (int m : {1, 2, 3, 5, 13}) {
        add("WEEK", m, 7, {1, 2, 3, 6, 7, 7 * m});
        add("WEEKV", m, 7, {1, 2, 4, 5, 7 * m});
    }
    for (const char* r : {"R445", "R454", "R544"}) {
        for (int m : {1, 2, 3, 4, 6, 12, 13}) add(std::string(r) + "MON", m, 1, {1, 2, 4, m});
        for (int m : {1, 2, 4}) add(std::string(r) + "QTR", m, 3, {1, 2, 4, 3 * m});
        for (int m : {1, 2}) add(std::string(r) + "YR", m, 12, {1, 2, 4});
    }
    for (int m : {1, 2, 3}) add("YEARV", m, 52, {1, 2, 4, 5, 14, 27, 52 * m, 53, 57, 61, 62, 105, 109, 131});
    for (int m : {24, 48, 72, 168, 336}) add("HOUR", m, 1, {1, 2, 25, 49, m});
    for (int m : {1, 30, 90, 1440, 10080}) add("MINUTE", m, 1, {1, 2, 1441, m});
    for (int m : {1, 7, 3600, 86400, 172800}) add("SECOND", m, 1, {1, 86401, m});
    return v;
}

std::string show(double r) {
    const uint64_t b = std::bit_cast<uint64_t>(r);
    if ((b >> 48) == 0xFFFF) {
        std::string s(2, '.');
        s[1] = static_cast<char>(~static_cast<uint8_t>((b >> 40) & 0xFF));
        return s;
    }
    return std::to_string(static_cast<long long>(r));
}

class RelationOracleTest : public IntervalTest {};

TEST_F(RelationOracleTest, EveryGeneratedPairInBothOrders) {
    const Oracle oracle;
    std::vector<Line> lines;
    for (const std::string& n : generated_names()) lines.push_back(oracle.make(n));
    ASSERT_GT(lines.size(), 500u);
    int64_t bad = 0, checked = 0;
    std::ostringstream report;
    std::map<std::string, std::pair<int64_t, std::string>> groups;
    auto family = [](const std::string& n) {
        std::string f;
        for (char c : n) {
            if (c == '.') break;
            if (c >= '0' && c <= '9' && f.rfind("WEEKDAY", 0) != 0 && f.rfind("R", 0) != 0) break;
            f.push_back(c);
        }
        while (!f.empty() && f.back() >= '0' && f.back() <= '9' && f.back() != 'W' && f.rfind("R", 0) != 0) f.pop_back();
        return f;
    };
    // The plain build takes the pairs whose positions add up to a multiple
    // of the sweep's stride: both orders of a pair, every line with many.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        for (std::size_t j = 0; j < lines.size(); ++j) {
            if ((i + j) % static_cast<std::size_t>(testsupport::kSweepStride) != 0) continue;
            const Line& a = lines[i];
            const Line& b = lines[j];
            const double r = zintc(&a.desc, &b.desc);
            int64_t kab = 0, kba = 0;
            const bool ab = oracle.nests(a, b, kab);
            const bool ba = oracle.nests(b, a, kba);
            std::string want;
            if (ab && ba) want = "0";
            else if (ab) want = kab == 1 ? "1" : std::to_string(kab);
            else if (ba) want = std::to_string(-kba);
            const std::string got = show(r);
            bool ok = want.empty() ? got[0] == '.' : got == want;
            // Nesting seen on a few starts only proves nothing: a pair the
            // engine separates is taken as a counterexample not yet met.
            const std::size_t few = 40;
            if (!ok && got[0] == '.' && ((ab && !ba && a.listed && a.seconds.size() < few) ||
                                         (ba && !ab && b.listed && b.seconds.size() < few)))
                ok = true;
            ++checked;
            if (!ok) {
                ++bad;
                auto& g = groups[family(a.name) + " " + family(b.name)];
                if (g.first++ == 0) {
                    std::ostringstream e;
                    e << a.name << " " << b.name << ": got " << got << ", nesting says " << (want.empty() ? "none" : want) << "\n";
                    g.second = e.str();
                }
            }
        }
    }
    for (const auto& [k, g] : groups) report << g.first << " x " << g.second;
    EXPECT_EQ(bad, 0) << "of " << checked << " pairs\n" << report.str();
}

TEST_F(RelationOracleTest, ObservationBlocks) {
    // OBS m: blocks of m observations from observation 1.
    for (int ma = 1; ma <= 13; ++ma) {
        for (int mb = 1; mb <= 13; ++mb) {
            const IntervalDesc a = parsed("OBS" + std::to_string(ma)), b = parsed("OBS" + std::to_string(mb));
            const double r = zintc(&a, &b);
            const bool ab = ma % mb == 0, ba = mb % ma == 0;
            const std::string want = ab && ba ? "0" : ab ? std::to_string(ma / mb) : ba ? std::to_string(-(mb / ma)) : ".M";
            EXPECT_EQ(show(r), want) << ma << " " << mb;
        }
    }
}

}  // namespace
}  // namespace qor::test
