// Event codes: the vocabulary texts against the grammar's keywords, every
// code's round trip name -> code -> name, nth-weekday and outlier names.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "events/codes.h"
#include "events/holidays.h"
#include "host/catalog.h"
#include "host/missing.h"
#include "host/services.h"
#include "host/vocabulary.h"
#include "kernel/session.h"

namespace qor::events {
namespace {

using namespace std::chrono;

// Tests how event names map to numeric codes and back. It covers holiday and interval names
// against the vocabulary texts, keywords read from the statements grammar file, nth-weekday names
// and their date rule, underscore forms, outlier names, and the names of user definitions in a
// repository. text_of reads a vocabulary text by number, item turns a string into a space-padded
// EventKeyItem, and the fixture's code helper passes that item to zevt_name_code with an optional
// repository. grammar_key_codes scans the grammar source for key-number actions and expands
// keyword families into the table that the first test checks. Most tests are tables of names with
// the code, kind or parts each must give.
std::string text_of(int32_t number) {
    const char* text = nullptr;
    int32_t length = -1;
    if (host::host_msg_text(883, number, &text, &length) != 0) return "<none>";
    return std::string(text, static_cast<std::size_t>(length));
}

EventKeyItem item(const std::string& name) {
    EventKeyItem k{};
    // The field is filled with spaces first, then the name is copied and cut at the field's size,
    // so a longer name keeps only its leading characters and length never exceeds the field.
    std::memset(k.name, ' ', sizeof k.name);
    std::memcpy(k.name, name.data(), std::min<std::size_t>(name.size(), sizeof k.name));
    k.length = static_cast<int16_t>(std::min<std::size_t>(name.size(), sizeof k.name));
    return k;
}

double day_number(year_month_day d) { return static_cast<double>((sys_days{d} - sys_days{1960y / January / 1}).count()); }

class Codes : public ::testing::Test {
protected:
    Codes() { s_.log().set_stream(nullptr); }

    // The default null repository lets only predefined names resolve, as ReferencesToDefinitions
    // shows.
    int32_t code(const std::string& name, EventRepository* repository = nullptr) {
        const EventKeyItem k = item(name);
        return zevt_name_code(&k, repository);
    }

    kernel::Session s_;
};

// The keywords the grammar gives a key code ("WORD {AddNumber def.Keys N}", and
// "FAMILY_* {AddNumber def.Keys B+*}" for each member of a %family), read from the
// grammar file itself.
bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// Reads the grammar line by line. A %family line records a prefix with its low and high numbers,
// and each keyword action on a line adds its keyword and code. For example, "%family P_ 1 3" with
// "| P_* {AddNumber def.Keys 50+*}" adds P_1=51, P_2=52 and P_3=53, while "| WORD {AddNumber
// def.Keys 7}" adds WORD=7.
std::map<std::string, int32_t> grammar_key_codes() {
    std::ifstream in(std::string(QOR_SOURCE_DIR) + "/front/grammar/statements.grammar");
    std::map<std::string, std::pair<int, int>> families;
    std::map<std::string, int32_t> out;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string first;
        fields >> first;
        if (first == "%family") {
            std::string prefix;
            int lo = 0, hi = 0;
            // A family line without two numbers after the prefix records nothing.
            if (fields >> prefix >> lo >> hi) families[prefix] = {lo, hi};
            continue;
        }
        // "| WORD {AddNumber def.Keys N}" or "| FAMILY_* {AddNumber def.Keys B+*}":
        // the alternative's only symbol is the keyword.
        static constexpr std::string_view kAction = "{AddNumber def.Keys ";
        for (std::size_t at = line.find(kAction); at != std::string::npos; at = line.find(kAction, at + 1)) {
            // Walks backward from the action: over spaces, over an optional * that marks a family
            // member, over the keyword's characters, then over more spaces.
            std::size_t end = at;
            while (end > 0 && line[end - 1] == ' ') --end;
            const bool member = end > 0 && line[end - 1] == '*';
            if (member) --end;
            std::size_t begin = end;
            while (begin > 0 && word_char(line[begin - 1])) --begin;
            std::size_t before = begin;
            while (before > 0 && line[before - 1] == ' ') --before;
            // A match with no keyword characters, or whose keyword is not preceded by | or :, is
            // skipped.
            if (begin == end || before == 0 || (line[before - 1] != '|' && line[before - 1] != ':')) continue;
            const std::string word = line.substr(begin, end - begin);
            std::size_t digits = at + kAction.size();
            std::size_t stop = digits;
            while (stop < line.size() && std::isdigit(static_cast<unsigned char>(line[stop])) != 0) ++stop;
            const int32_t number = std::stoi(line.substr(digits, stop - digits));
            const std::string_view tail = std::string_view(line).substr(stop);
            // A plain keyword needs } right after its number, and a member needs +*}; any other
            // form is ignored. families.at throws for a member whose prefix had no %family line.
            if (!member && tail.starts_with("}")) {
                out[word] = number;
            } else if (member && tail.starts_with("+*}")) {
                const auto& [lo, hi] = families.at(word);
                for (int n = lo; n <= hi; ++n) out[word + std::to_string(n)] = number + n;
            }
        }
    }
    return out;
}

TEST_F(Codes, VocabularyTextsAgreeWithTheGrammarsKeywords) {
    const auto keywords = grammar_key_codes();
    ASSERT_EQ(keywords.size(), 22u + 19u + 2 + 4 + 36 + 24 + 24 + 60 + 53 + 60);  // holidays, words, families
    EXPECT_EQ(keywords.count("EASTER"), 1u);
    for (const auto& [keyword, number] : keywords) {
        EXPECT_EQ(text_of(number), keyword) << number;
        int32_t kind = 0;
        const auto length = static_cast<int32_t>(keyword.size());
        // Codes below 100 are holiday codes, checked with zhol_code; the rest are interval names,
        // checked with zevt_timing_seascode, whose kind output is not compared here.
        const int32_t got = number < 100 ? zhol_code(keyword.c_str(), length)
                                         : zevt_timing_seascode(keyword.c_str(), length, &kind);
        EXPECT_EQ(got, number) << keyword;
    }
}

TEST_F(Codes, VocabularyTextsAreUniqueAndApartFromTheCatalog) {
    std::set<std::string> names;
    for (const vocab::Text& t : vocab::kTexts) {
        // Label texts, numbered from kHolidayLabelOffset, are exempt from the uniqueness check.
        // Every text, label or not, must be missing from the catalog under the number text_of
        // uses, and text_of must return it.
        const bool label = t.number >= vocab::kHolidayLabelOffset;
        if (!label) {
            EXPECT_TRUE(names.insert(t.text).second) << t.text;
        }
        EXPECT_LT(catalog::find(883, t.number), 0) << "also in the catalog: " << t.number;
        EXPECT_EQ(text_of(t.number), t.text);
    }
    // Holiday names and labels, and the base names of the intervals.
    EXPECT_EQ(text_of(20), "EASTER");
    EXPECT_EQ(text_of(44), "JUNETEENTHUSPS");
    EXPECT_EQ(text_of(8024), "Christmas Day");
    EXPECT_EQ(text_of(1000), "TENDAY");
    EXPECT_EQ(text_of(2400), "HOUR");
    EXPECT_EQ(text_of(5201), "WEEKV_1");
    EXPECT_EQ(text_of(1412), "R544MON_12");
    EXPECT_EQ(text_of(394), "R544QTR_4");
}

// Every code of the table: its name gives the code, and the code's text
// is the name again.
TEST_F(Codes, EveryCodeRoundTrips) {
    int checked = 0;
    // Holiday codes 20 through 44 each round trip through their text.
    for (int32_t c = 20; c <= 44; ++c, ++checked) EXPECT_EQ(code(text_of(c)), c) << c;
    for (const vocab::DummyRow& r : vocab::kDummyRows) {
        // Each dummy row covers codes base+1 to base+count. Every name must give its code and the
        // row's kind from zevt_timing_seascode, and the same code from zevt_name_code.
        for (int32_t j = r.base + 1; j <= r.base + r.count; ++j, ++checked) {
            const std::string name = text_of(j);
            int32_t kind = 0;
            EXPECT_EQ(zevt_timing_seascode(name.c_str(), static_cast<int32_t>(name.size()), &kind), j) << name;
            EXPECT_EQ(kind, r.kind) << name;
            EXPECT_EQ(code(name), j) << name;
        }
    }
    // OBS_n maps to 100+n for n from 1 to 100, and subtracting 100 gives the name back.
    for (int32_t n = 1; n <= 100; ++n, ++checked) {
        const std::string name = "OBS_" + std::to_string(n);
        const int32_t c = code(name);
        EXPECT_EQ(c, 100 + n);
        EXPECT_EQ("OBS_" + std::to_string(c - 100), name);
    }
    // The DT forms of day-and-longer intervals: the season's own name.
    for (const vocab::DummyRow& r : vocab::kDummyRows) {
        // Rows of kind kIntHour or below have no DT form, as DTHOUR_5 in
        // UnderscoreFormsAreRangeChecked also shows.
        if (r.kind <= kIntHour) continue;
        for (int32_t n = 1; n <= r.count; ++n, ++checked) {
            const std::string name = "DT" + std::string(r.stem) + "_" + std::to_string(n);
            EXPECT_EQ(code(name), r.base + n) << name;
        }
    }
    // The sum over all four loops must exceed 700, so an empty or shrunken table cannot pass
    // unnoticed.
    EXPECT_GT(checked, 700);
}

TEST_F(Codes, EveryNthWeekdayCodeNamesItsDateRule) {
    const char* months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    std::set<int32_t> seen;
    for (int32_t c = kCodeNthWeekdayBase; c <= kCodeNthWeekdayLast; ++c) {
        // Decode the code by its formula, then build the name it stands for.
        const int32_t k = c - kCodeNthWeekdayBase;
        // Worked example: k=77 gives n=77%5+1=3, d=77/5%7+1=2 and m=77/35+1=3, the name X3W2MARYR.
        // The 420 codes span 5 ordinals × 7 weekdays × 12 months.
        const int32_t n = k % 5 + 1, d = k / 5 % 7 + 1, m = k / 35 + 1;
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "X%dW%d%sYR", n, d, months[m - 1]);
        const std::string name = buffer;
        int32_t gn = 0, gd = 0, gm = 0;
        // Every name built here is 9 characters long, the length passed in.
        ASSERT_EQ(zevt_nthweekday_code(name.c_str(), 9, &gn, &gd, &gm), c) << name;
        EXPECT_EQ(code(name), c) << name;
        EXPECT_EQ(gn, n);
        EXPECT_EQ(gd, d);
        EXPECT_EQ(gm, m);
        const NthWeekday parts = nthweekday_parts(c);
        EXPECT_EQ(parts.n, n);
        EXPECT_EQ(parts.weekday, d);
        EXPECT_EQ(parts.month, m);
        EXPECT_EQ(nthweekday_code(n, d, m), c);
        seen.insert(c);
        // The date rule the name states, in two years.
        for (const int y : {2021, 2024}) {
            // d-1 as a std::chrono weekday makes W1 Sunday. n=5 stands for the last such weekday
            // of the month; otherwise it is the nth.
            const weekday w{static_cast<unsigned>(d - 1)};
            const year_month ym{year{y}, month{static_cast<unsigned>(m)}};
            const double want = n == 5 ? day_number(year_month_day{sys_days{ym / w[last]}})
                                       : day_number(year_month_day{sys_days{ym / w[static_cast<unsigned>(n)]}});
            EXPECT_EQ(zhol_nthweekday(gn, gd, gm, y), want) << name << " " << y;
        }
    }
    EXPECT_EQ(seen.size(), 420u);
}

TEST_F(Codes, NthWeekdayNames) {
    const struct {
        const char* name;
        int32_t want;
    } cases[] = {
        {"X3W2MARYR", 9077}, {"x3w2maryr", 9077}, {"X3W2MARYRZZ", 9077}, {"X5W7DECYR", 9419}, {"A1W1JANYR", 9000},
        {"X0W2MARYR", 0},    {"X6W2MARYR", 0},    {"X3W8MARYR", 0},     {"X3W0MARYR", 0},    {"X3W2MAXYR", 0},
        {"X3W2MARYX", 0},    {"X3X2MARYR", 0},    {"XAW2MARYR", 0},     {"X3W2MARY", 0},     {"", 0},
    };
    // The first letter is not checked (A1W1JANYR is accepted), case is ignored, and characters
    // past the ninth are ignored. An ordinal outside 1..5, a weekday outside 1..7, a wrong month,
    // a letter in place of W or YR, or too short a name gives 0. The day and month outputs may be
    // null.
    for (const auto& c : cases) {
        int32_t n = -1;
        EXPECT_EQ(zevt_nthweekday_code(c.name, static_cast<int32_t>(std::strlen(c.name)), &n, nullptr, nullptr),
                  c.want)
            << c.name;
        if (c.want == 0) {
            EXPECT_EQ(n, -1) << c.name;  // outputs untouched
        }
    }
}

TEST_F(Codes, UnderscoreFormsAreRangeChecked) {
    const struct {
        const char* name;
        int32_t want;
    } cases[] = {
        {"OBS_3", 103},     {"OBS_100", 200},    {"OBS_0", 0},        {"OBS_101", 0},  // not SEMIYEAR_1
        {"OBS_-1", 0},      {"OBS_X", 0},        {"OBS_", 0},         {"DTMONTH_2", 1202},
        {"DTMONTH_12", 1212}, {"DTMONTH_13", 0}, {"DTMONTH_101", 0},  {"DTQTR_9", 0},
        {"DTQTR_4", 404},   {"DTDAY_7", 707},    {"DTWEEK_53", 5353}, {"DTSEMIYEAR_2", 202},
        {"DTYEAR_2", 0},    {"DTHOUR_5", 0},     {"MONTH_2", 0},      {"HOUR_5", 2405},
        {"_5", 0},          {"NOSUCH_5", 0},     {"qtr_1", 0},        {"QTR_1", 401},
    };
    // OBS_ accepts only 1..100. DT forms keep to the season ranges (months 1..12, quarters 1..4,
    // weeks up to 53), while DTYEAR and DTHOUR have none. A bare MONTH_2 gives 0 while HOUR_5 and
    // QTR_1 resolve, and lower-case qtr_1 does not.
    for (const auto& c : cases) EXPECT_EQ(code(c.name), c.want) << c.name;
}

TEST_F(Codes, DummyAndHolidayNamesCountCase) {
    // zevt_name_code is case-sensitive for these names: March and christmas give 0.
    EXPECT_EQ(code("MARCH"), 1203);
    EXPECT_EQ(code("March"), 0);
    EXPECT_EQ(code("CHRISTMAS"), 24);
    EXPECT_EQ(code("christmas"), 0);
    int32_t kind = 0;
    EXPECT_EQ(zevt_timing_seascode("MARCH", 5, &kind), 1203);
    EXPECT_EQ(kind, kIntMonth);
}

TEST_F(Codes, OutlierNames) {
    const double jan1 = day_number(2020y / January / 1);
    // Datetime values are seconds: the day number × 86400 plus the time of day. So noon is
    // jan1·86400+43200, and late adds 23·3600+59·60+30=86370.
    const double noon = jan1 * 86400 + 12 * 3600;
    const double late = jan1 * 86400 + 23 * 3600 + 59 * 60 + 30;
    const struct {
        const char* name;
        int32_t keep_case;
        int32_t want;
        double value;
        int32_t kind;
        int64_t second;
    } cases[] = {
        {"AO01JAN2020D", 0, 101, jan1, 8, 0},
        {"AO01JAN2020D15", 0, 101, jan1, 8, 0},
        {"AO10OBS", 0, 101, 10, 4, 0},
        {"AO01JAN2020:12:00:00DT", 0, 101, noon, 10, 0},
        {"LS01JAN2020D", 0, 102, jan1, 8, 0},
        {"LS10OBS", 0, 102, 10, 4, 0},
        {"LS01JAN2020H12M00S00DT", 0, 102, noon, 10, 0},
        {"TC01JAN2020D", 0, 105, jan1, 8, 0},
        {"TC7OBS", 0, 105, 7, 4, 0},
        {"TC01JAN2020H12M00S00DT", 0, 105, noon, 10, 0},
        {"tc01jan2020h23m59s30dt", 0, 105, late, 10, 0},
        {"CBLS01JAN2020D", 0, 112, jan1, 8, 0},
        {"CBLS3OBS", 0, 112, 3, 4, 0},
        {"CBLS01JAN2020H12M00S00DT", 0, 112, noon, 10, 0},
        {"NLS01JAN2020D", 0, 113, jan1, 8, 0},
        {"NLS4OBS", 0, 113, 4, 4, 0},
        {"NLS01JAN2020H12M00S00DT", 0, 113, noon, 10, 0},
        {"TLS01JAN2020D6", 0, 111, jan1, 8, 6},
        {"TLS5OBS2", 0, 111, 5, 4, 2},
        {"TLS01JAN2020H12M00S00DT3", 0, 111, noon, 10, 3},
        {"ao01jan2020d", 0, 101, jan1, 8, 0},
    };
    // Each name must give its code and the value, kind and trailing number (second) parsed from
    // it, with status 0, and zevt_name_code must give the same code. AO ignores digits after D
    // (AO01JAN2020D15 gives second 0), whereas TLS reads them: TLS01JAN2020D6 gives 6. Times may
    // be written :12:00:00 or H12M00S00, and lower case is accepted when keep_case is 0.
    for (const auto& c : cases) {
        double value = 0;
        int32_t kind = -1, status = -1;
        int64_t second = -1;
        EXPECT_EQ(zevt_outlier_name(c.name, static_cast<int32_t>(std::strlen(c.name)), c.keep_case, &value, &kind,
                                    &second, &status),
                  c.want)
            << c.name;
        EXPECT_EQ(value, c.value) << c.name;
        EXPECT_EQ(kind, c.kind) << c.name;
        EXPECT_EQ(second, c.second) << c.name;
        EXPECT_EQ(status, 0) << c.name;
        EXPECT_EQ(code(c.name), c.want) << c.name;
    }
}

TEST_F(Codes, NotOutlierNames) {
    const struct {
        const char* name;
        int32_t keep_case;
    } cases[] = {
        {"AO2020", 0},       {"NLSXYZ", 0},     {"TLS01JAN2020D", 0}, {"TLS5OBS", 0},   {"AO1", 0},
        {"AOXXJAND", 0},     {"AOOBS", 0},      {"XX01JAN2020D", 0},  {"ao01jan2020d", 1},
        {"AO01JAN2020X", 0}, {"AO99ZZZ2020D", 0}, {"TLS01JAN2020H12M00S00DT", 0},
    };
    // Each name must return 0 with status kOutlierNotOne and second set to 0. The cases are TLS
    // without a trailing number, AO with only a year or with a bare number lacking OBS, an unknown
    // prefix or month, and lower case when keep_case is 1.
    for (const auto& c : cases) {
        double value = 0;
        int32_t kind = -1, status = -1;
        int64_t second = -1;
        EXPECT_EQ(zevt_outlier_name(c.name, static_cast<int32_t>(std::strlen(c.name)), c.keep_case, &value, &kind,
                                    &second, &status),
                  0)
            << c.name;
        EXPECT_EQ(status, kOutlierNotOne) << c.name;
        EXPECT_EQ(second, 0) << c.name;
    }
}

TEST_F(Codes, ReferencesToDefinitions) {
    EventRepository* repo = zevt_repo_new(nullptr);
    int32_t status = 0;
    zevt_create(repo, nullptr, "MyDays", kClassSimple, &status);
    zevt_create(repo, nullptr, "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEF", kClassSimple, &status);
    // Definitions resolve regardless of case (MyDays as MYDAYS) and at the full 32-character
    // length, both to kCodeReference. Without a repository the same name gives 0.
    EXPECT_EQ(code("MYDAYS", repo), kCodeReference);
    EXPECT_EQ(code("ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEF", repo), kCodeReference);
    EXPECT_EQ(code("OTHER", repo), 0);
    EXPECT_EQ(code("MYDAYS", nullptr), 0);
    // A predefined name wins over a definition of the same name.
    zevt_create(repo, nullptr, "CHRISTMAS", kClassSimple, &status);
    EXPECT_EQ(code("CHRISTMAS", repo), 24);
}

}  // namespace
}  // namespace qor::events
