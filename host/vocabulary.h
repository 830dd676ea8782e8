// The built-in names of the event vocabulary: the 25 holidays with their
// labels, and the seasonal-dummy names of every interval that has seasons.
//
// This one table is the source of the catalog's raw texts of set 883 (the
// kernel answers host_msg_text from it) and of the modules' own tables
// (holiday lookup, seasonal-dummy search order). The numbers are the
// contract:
//   883, 20 to 44        holiday names (code = position + 19)
//   883, 8020 to 8044    holiday labels
//   883, base            the interval's base name (e.g. 1000 "TENDAY")
//   883, base + n        seasonal dummy n (e.g. 1203 "MARCH", 401 "QTR_1")
// The dummy names are the keywords users type: a row with a word list uses
// its words (JANUARY, SUNDAY); every other row spells <base name>_<n>.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qor::vocab {

inline constexpr int32_t kSet = 883;

// ---------------------------------------------------------------------------
// Holidays

struct Holiday {
    const char* name;   // upper case, as users type it
    const char* label;  // the default label of its column
};

inline constexpr int32_t kFirstHolidayCode = 20;
inline constexpr int32_t kHolidayLabelOffset = 8000;

inline constexpr Holiday kHolidays[] = {
    {"EASTER", "Easter Sunday"},
    {"THANKSGIVING", "Thanksgiving Day (US)"},
    {"BOXING", "Boxing Day"},
    {"CANADA", "Canada Day"},
    {"CHRISTMAS", "Christmas Day"},
    {"FATHERS", "Father's Day"},
    {"HALLOWEEN", "Halloween"},
    {"USINDEPENDENCE", "Independence Day (US)"},
    {"LABOR", "Labor Day"},
    {"MEMORIAL", "Memorial Day (US)"},
    {"MOTHERS", "Mother's Day"},
    {"NEWYEAR", "New Year's Day"},
    {"THANKSGIVINGCANADA", "Thanksgiving Day (Canada)"},
    {"VALENTINES", "Valentine's Day"},
    {"VICTORIA", "Victoria Day (Canada)"},
    {"CANADAOBSERVED", "Canada Day, observed"},
    {"MLK", "MLK Day (US)"},
    {"USPRESIDENTS", "Presidents' Day (US)"},
    {"VETERANS", "Veterans Day"},
    {"VETERANSUSG", "Veterans Day, US government"},
    {"VETERANSUSPS", "Veterans Day, US postal service"},
    {"COLUMBUS", "Columbus Day (US)"},
    {"JUNETEENTH", "Juneteenth"},
    {"JUNETEENTHUSG", "Juneteenth, US government"},
    {"JUNETEENTHUSPS", "Juneteenth, US postal service"},
};
inline constexpr int32_t kHolidayCount = static_cast<int32_t>(std::size(kHolidays));
static_assert(kHolidayCount == 25);
inline constexpr int32_t kLastHolidayCode = kFirstHolidayCode + kHolidayCount - 1;

// ---------------------------------------------------------------------------
// Seasonal dummies: one row per interval kind with seasons, in the order the
// name classification searches them.

struct DummyRow {
    int32_t kind;               // the interval kind code
    int32_t base;               // codes base + 1 to base + count
    int32_t count;              // seasons per cycle
    const char* stem;           // the interval's base name
    int32_t words;              // 1 + index into kWordLists, or 0: stem_n
};

inline constexpr const char* kMonthWords[] = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",   "MAY",      "JUNE",
                                              "JULY",    "AUGUST",   "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};
inline constexpr const char* kDayWords[] = {"SUNDAY",   "MONDAY", "TUESDAY", "WEDNESDAY",
                                            "THURSDAY", "FRIDAY", "SATURDAY"};
// Word lists of the rows that spell their dummies as words; a row names one by
// 1 + its index (an index, not a pointer: a pointer test is not a constant
// expression under the undefined-behaviour sanitizer).
inline constexpr const char* const* kWordLists[] = {kMonthWords, kDayWords};
inline constexpr int32_t kMonthWordList = 1;
inline constexpr int32_t kDayWordList = 2;

inline constexpr DummyRow kDummyRows[] = {
    {45, 1200, 12, "MONTH", kMonthWordList},
    {50, 400, 4, "QTR", 0},
    {25, 700, 7, "DAY", kDayWordList},
    {30, 5300, 53, "WEEK", 0},
    {31, 5200, 53, "WEEKV", 0},
    {46, 1300, 12, "R445MON", 0},
    {47, 1350, 12, "R454MON", 0},
    {48, 1400, 12, "R544MON", 0},
    {51, 370, 4, "R445QTR", 0},
    {52, 380, 4, "R454QTR", 0},
    {53, 390, 4, "R544QTR", 0},
    {20, 2400, 24, "HOUR", 0},
    {15, 6000, 60, "MINUTE", 0},
    {10, 3600, 60, "SECOND", 0},
    {35, 1000, 36, "TENDAY", 0},
    {40, 1500, 24, "SEMIMONTH", 0},
    {55, 200, 2, "SEMIYEAR", 0},
};
inline constexpr int32_t kDummyRowCount = static_cast<int32_t>(std::size(kDummyRows));
static_assert(kDummyRowCount == 17);

// ---------------------------------------------------------------------------
// The generated texts of set 883, sorted by number.

struct Text {
    int32_t number;
    int16_t length;
    char text[40];  // NUL-terminated
};

namespace detail {

constexpr int32_t text_count() {
    int32_t n = 2 * kHolidayCount;
    for (const DummyRow& r : kDummyRows) n += 1 + r.count;
    return n;
}

}  // namespace detail

// Generated and sorted once, at compile time, in host/vocabulary.cpp.
extern const std::array<Text, detail::text_count()> kTexts;

// The generated text of (883, number), or null.
const Text* find(int32_t number);

}  // namespace qor::vocab
