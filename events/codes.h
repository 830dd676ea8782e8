// Event codes: what a key name stands for.
//
//   0               not a predefined name
//   19              another definition, looked up by name when evaluated
//   20 to 44        a holiday (events/holidays.h)
//   base + n        seasonal dummy n of an interval (host/vocabulary.h rows)
//   100 + n         OBS_n, the n-th observation of every season
//   101, 102, 105,  the outlier prefixes AO, LS, TC, TLS, CBLS, NLS (they
//   111, 112, 113   share numbers with OBS_1, 2, 5, 11, 12, 13)
//   9000 to 9419    the n-th weekday d of month m: 9000 + (n-1) + 5(d-1) + 35(m-1)
//   10000 + s       season s of a custom interval
//
// The names of the seasonal dummies are the raw texts of messages
// (883, base + n); the underscore form INTERVAL_n names them too, for OBS,
// custom intervals and the DT forms of day-and-longer intervals, with n
// from 1 to the interval's season count (OBS: 100).
#pragma once

#include <cstdint>

#include "events/store.h"

namespace qor::events {

inline constexpr int32_t kCodeNone = 0;
inline constexpr int32_t kCodeReference = 19;
inline constexpr int32_t kCodeObsBase = 100;
inline constexpr int32_t kObsSeasons = 100;
inline constexpr int32_t kCodeNthWeekdayBase = 9000;
inline constexpr int32_t kCodeNthWeekdayLast = 9419;
inline constexpr int32_t kCodeCustomBase = 10000;

enum OutlierCode : int32_t {
    kOutlierAo = 101,
    kOutlierLs = 102,
    kOutlierTc = 105,
    kOutlierTls = 111,
    kOutlierCbls = 112,
    kOutlierNls = 113,
};

// zevt_outlier_name's status for a name that is no outlier name.
inline constexpr int32_t kOutlierNotOne = 3;

// The base of the seasonal-dummy codes of an interval kind (OBS 100,
// custom 10000), 0 for a kind without one.
int32_t season_base(int32_t kind);

// The nth-weekday code of n (1 to 5, 5 = last), weekday (1 Sunday to 7) and month.
inline constexpr int32_t kNthWeekdayCounts = 5;
inline constexpr int32_t kNthWeekdaysPerMonth = kNthWeekdayCounts * 7;
constexpr int32_t nthweekday_code(int32_t n, int32_t weekday, int32_t month) {
    return kCodeNthWeekdayBase + (n - 1) + kNthWeekdayCounts * (weekday - 1) + kNthWeekdaysPerMonth * (month - 1);
}

// The parts of an nth-weekday code, as nthweekday_code takes them.
struct NthWeekday {
    int32_t n;
    int32_t weekday;
    int32_t month;
};
constexpr NthWeekday nthweekday_parts(int32_t code) {
    const int32_t c = code - kCodeNthWeekdayBase;
    return {c % kNthWeekdayCounts + 1, (c % kNthWeekdaysPerMonth) / kNthWeekdayCounts + 1, c / kNthWeekdaysPerMonth + 1};
}
static_assert(nthweekday_code(5, 7, 12) == kCodeNthWeekdayLast);

// Classifies a key name (its text up to 32 characters, trailing blanks
// ignored): dummy names and holidays exactly as written, nth-weekday and
// outlier names in any case, then 19 for a definition of the repository.
int32_t zevt_name_code(const EventKeyItem* item, EventRepository* repository);

// The code of a seasonal-dummy name, with its interval kind; 0 for none.
int32_t zevt_timing_seascode(const char* name, int32_t length, int32_t* kind_out);

// The first step alone: the name as one of the dummy message texts (exact).
int32_t zevt_dummy_text_code(const char* name, int32_t length, int32_t* kind_out);

// The underscore form alone, with the interval parsed from the text before
// the underscore (may be null).
int32_t zevt_underscore_code(const char* name, int32_t length, int32_t* kind_out, IntervalDesc* parsed);

// The code of an nth-weekday name ?nWdMMMYR (any case); the outputs (each
// may be null) are written only when a code is returned.
int32_t zevt_nthweekday_code(const char* name, int32_t length, int32_t* n_out, int32_t* weekday_out,
                             int32_t* month_out);

// The code of an outlier name: a prefix, then a timing literal (digits and
// OBS, a datetime and DT with H, M, S allowed for the colons, a date and
// D); TLS adds a second number. Value, kind and second number are set to
// '.', 0, 0 first; status 3 when the name is not one. keep_case 0 makes the
// operation upper-case its copy of the name.
int32_t zevt_outlier_name(const char* name, int32_t length, int32_t keep_case, double* value_out,
                          int32_t* kind_out, int64_t* second_out, int32_t* status);

}  // namespace qor::events
