// Predefined definitions: what each kind of built-in name creates.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "events/build.h"
#include "events/codes.h"
#include "events/predefined.h"
#include "host/missing.h"
#include "kernel/session.h"

namespace qor::events {
namespace {

using namespace std::chrono;

// Days since 1 January 1960, so 2020-01-01 is 21915.
double day_number(year_month_day d) { return static_cast<double>((sys_days{d} - sys_days{1960y / January / 1}).count()); }

class Predefined : public ::testing::Test {
protected:
    // Each test starts with an empty repository and a silent log.
    Predefined() {
        s_.log().set_stream(nullptr);
        repo_ = zevt_repo_new(nullptr);
    }

    // status_ is reset to 99 before each call, so a status written by an earlier call cannot
    // satisfy a later check.
    EventDef* make(const char* name, const char* alias = nullptr, EventRepository* linked = nullptr) {
        status_ = 99;
        return zevt_predefined(repo_, linked, alias, name, &status_);
    }

    // Names are copied by their stored length. key_of reads only the first key.
    static std::string name_of(const EventDef* d) { return {d->name, static_cast<std::size_t>(d->name_length)}; }
    static std::string key_of(const EventDef* d) {
        return {d->keys[0].name, static_cast<std::size_t>(d->keys[0].length)};
    }

    kernel::Session s_;
    EventRepository* repo_ = nullptr;
    uint32_t status_ = 99;
};

// The rows that make a SIMPLE definition keyed by the name, with a PULSE.
TEST_F(Predefined, KeyedNamesGetTheirCodeAndPulse) {
    // Every keyed name must make one SIMPLE definition with no values and one upper-cased key with
    // its code and a pulse of the listed interval. The definition becomes repo_->last and raises
    // count by one.
    const struct {
        const char* name;
        const char* key;
        int32_t code;
        int32_t pulse_kind;
    } cases[] = {
        {"CHRISTMAS", "CHRISTMAS", 24, kIntDay},       // a holiday
        {"christmas", "CHRISTMAS", 24, kIntDay},       // upper-cased for the tests and the key
        {"JUNETEENTHUSG", "JUNETEENTHUSG", 43, kIntDay},
        {"MARCH", "MARCH", 1203, kIntMonth},           // a seasonal dummy by its text
        {"QTR_2", "QTR_2", 402, kIntQtr},
        {"HOUR_5", "HOUR_5", 2405, kIntHour},
        {"OBS_3", "OBS_3", 103, kIntObs},              // the underscore form
        {"DTMONTH_2", "DTMONTH_2", 1202, kIntMonth},
        {"X1W2SEPYR", "X1W2SEPYR", 9000 + 5 + 35 * 8, kIntDay},  // an nth weekday
    };
    for (const auto& c : cases) {
        const int32_t before = repo_->count;
        EventDef* d = make(c.name);
        ASSERT_NE(d, nullptr) << c.name;
        EXPECT_EQ(status_, 0u);
        EXPECT_EQ(repo_->count, before + 1);
        EXPECT_EQ(repo_->last, d);
        EXPECT_EQ(name_of(d), c.name);
        EXPECT_EQ(d->cls, kClassSimple);
        EXPECT_EQ(d->value_count, 0);
        ASSERT_EQ(d->key_count, 1) << c.name;
        EXPECT_EQ(key_of(d), c.key);
        EXPECT_EQ(d->key_codes[0], c.code) << c.name;
        EXPECT_EQ(d->given.pulse_given, 1) << c.name;
        EXPECT_EQ(d->given.pulse.kind, c.pulse_kind) << c.name;
        EXPECT_EQ(d->given.type_given, 0) << c.name;
    }
}

// A name defined in the linked repository wins over the predefined table. The new definition is
// named by the alias MYDAYS and has one key, HOLIDAYS upper-cased, coded kCodeReference, with no
// pulse.
TEST_F(Predefined, LinkedDefinitionWins) {
    EventRepository* linked = zevt_repo_new(nullptr);
    int32_t st = 0;
    // The statuses of these set-up creates are not checked.
    zevt_create(linked, nullptr, "HOLIDAYS", kClassKalmark, &st);
    zevt_create(linked, nullptr, "CHRISTMAS", kClassKalmark, &st);

    EventDef* d = make("holidays", "MYDAYS", linked);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(status_, 0u);
    EXPECT_EQ(name_of(d), "MYDAYS");
    EXPECT_EQ(d->cls, kClassSimple);
    ASSERT_EQ(d->key_count, 1);
    EXPECT_EQ(key_of(d), "HOLIDAYS");
    EXPECT_EQ(d->key_codes[0], kCodeReference);
    EXPECT_EQ(d->given.pulse_given, 0);

    // A holiday name the linked repository defines is a reference.
    d = make("CHRISTMAS", nullptr, linked);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->key_codes[0], kCodeReference);
    EXPECT_EQ(d->given.pulse_given, 0);
}

// Each outlier name must give one value, the type word kind*256, one group of one, and no key.
// Options that the name does not carry stay not given, written here as none.
TEST_F(Predefined, OutlierNamesCarryTheirDateAndOptions) {
    const double jan1 = day_number(2020y / January / 1);
    // -99 marks "not given" in the table. Each *_given flag that is 0 is turned into none before
    // comparing.
    const int32_t none = -99;
    const struct {
        const char* name;
        double value;
        int32_t kind;
        int32_t type, value_opt, shift, before, after;  // none: not given
    } cases[] = {
        {"AO01JAN2020D", jan1, kTimingDate, none, none, none, none, none},
        {"LS01JAN2020D", jan1, kTimingDate, kShapeLs, none, none, none, none},
        {"TC10OBS", 10, kTimingObs, kShapeTc, none, none, none, none},
        {"TLS01JAN2020D6", jan1, kTimingDate, kShapeLs, none, none, none, 6},
        {"CBLS01JAN2020D", jan1, kTimingDate, kShapeLs, -1, -1, -1, 0},
        {"NLS01JAN2020D", jan1, kTimingDate, kShapeLs, -1, none, none, none},
    };
    for (const auto& c : cases) {
        EventDef* d = make(c.name);
        ASSERT_NE(d, nullptr) << c.name;
        EXPECT_EQ(status_, 0u);
        EXPECT_EQ(d->cls, kClassSimple);
        EXPECT_EQ(d->key_count, 0) << c.name;
        ASSERT_EQ(d->value_count, 1) << c.name;
        EXPECT_EQ(d->values[0], c.value) << c.name;
        EXPECT_EQ(d->type_words[0], c.kind * 256.0) << c.name;
        ASSERT_EQ(d->group_count, 1);
        EXPECT_EQ(d->group_sizes[0], 1);
        const EventGivenOptions& g = d->given;
        EXPECT_EQ(g.type_given ? g.type : none, c.type) << c.name;
        EXPECT_EQ(g.value_given ? static_cast<int32_t>(g.value) : none, c.value_opt) << c.name;
        EXPECT_EQ(g.shift_given ? g.shift : none, c.shift) << c.name;
        EXPECT_EQ(g.before_given ? g.before : none, c.before) << c.name;
        EXPECT_EQ(g.after_given ? g.after : none, c.after) << c.name;
        // Duration counts as given exactly when before or after is given. For example, TLS...D6
        // gives after 6 and a duration, and CBLS gives before -1 and after 0.
        EXPECT_EQ(g.duration_given, c.before != none || c.after != none) << c.name;
        EXPECT_EQ(g.pulse_given, 0) << c.name;
    }
}

// Trend words make one value, 0 or 1 as listed, with type word 1024 and the trend shape as a given
// type. Lowercase "log" is accepted.
TEST_F(Predefined, TrendWords) {
    const struct {
        const char* name;
        double value;
        int32_t type;
    } cases[] = {
        {"CUBIC", 0, kShapeCubic}, {"INVERSE", 1, kShapeInverse}, {"LINEAR", 0, kShapeLinear},
        {"log", 1, kShapeLog},     {"QUAD", 0, kShapeQuad},
    };
    for (const auto& c : cases) {
        EventDef* d = make(c.name);
        ASSERT_NE(d, nullptr) << c.name;
        EXPECT_EQ(status_, 0u);
        EXPECT_EQ(d->cls, kClassSimple);
        EXPECT_EQ(d->key_count, 0);
        ASSERT_EQ(d->value_count, 1);
        EXPECT_EQ(d->values[0], c.value) << c.name;
        EXPECT_EQ(d->type_words[0], 1024.0);
        EXPECT_EQ(d->given.type_given, 1);
        EXPECT_EQ(d->given.type, c.type) << c.name;
    }
}

TEST_F(Predefined, WeasterWithAnAlias) {
    // With an alias, WEASTER makes a PREDEF definition with a single member WEASTER, before 21 and
    // a daily pulse. The repository counts it as one definition and one indicator.
    EventDef* d = make("WEASTER", "WEASTER");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(status_, 0u);
    EXPECT_EQ(name_of(d), "WEASTER");
    EXPECT_EQ(d->cls, kClassPredef);
    ASSERT_NE(d->members, nullptr);
    EXPECT_EQ(std::string(d->members->name, static_cast<std::size_t>(d->members->length)), "WEASTER");
    EXPECT_EQ(d->members->next, nullptr);
    EXPECT_EQ(d->given.before_given, 1);
    EXPECT_EQ(d->given.before, 21);
    EXPECT_EQ(d->given.pulse_given, 1);
    EXPECT_EQ(d->given.pulse.kind, kIntDay);
    EXPECT_EQ(repo_->count, 1);
    EXPECT_EQ(repo_->indicators, 1);
}

// These calls return null and leave the repository empty. WEASTER without an alias or with an
// alias that starts with '.' or a blank gives status 0, as does SEASONAL. Near-miss words and
// out-of-range suffixes such as OBS_101 or QTR_5 give 3.
TEST_F(Predefined, NamesThatCreateNothing) {
    const struct {
        const char* name;
        const char* alias;
        uint32_t status;
    } cases[] = {
        {"WEASTER", nullptr, 0}, {"WEASTER", ".X", 0}, {"WEASTER", " X", 0}, {"SEASONAL", nullptr, 0},
        {"seasonal", "S", 0},    {"LOGS", nullptr, 3}, {"LINEARX", nullptr, 3}, {"QUADTREND", nullptr, 3},
        {"HOLIDAY_X", nullptr, 3}, {"OBS_101", nullptr, 3}, {"QTR_5", nullptr, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(make(c.name, c.alias), nullptr) << c.name;
        EXPECT_EQ(status_, c.status) << c.name;
        EXPECT_EQ(repo_->count, 0) << c.name;
        EXPECT_EQ(repo_->first, nullptr) << c.name;
    }
    // Not predefined, with a linked repository that does not define it either.
    EventRepository* linked = zevt_repo_new(nullptr);
    // A linked repository that lacks the name does not change the not-found status 3.
    EXPECT_EQ(make("NOSUCH", nullptr, linked), nullptr);
    EXPECT_EQ(status_, 3u);
    // A null repository gives status 2, before the name is looked at.
    EXPECT_EQ(zevt_predefined(nullptr, nullptr, nullptr, "CHRISTMAS", &status_), nullptr);
    EXPECT_EQ(status_, 2u);
}

// No existing definition is looked up: two calls with the same alias make two definitions, and the
// second is last.
TEST_F(Predefined, TheAliasNamesTheDefinitionAndEachCallCreatesAnew) {
    EventDef* first = make("CHRISTMAS", "XMAS");
    EventDef* second = make("CHRISTMAS", "XMAS");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(repo_->last, second);
    EXPECT_EQ(repo_->count, 2);
    EXPECT_EQ(name_of(second), "XMAS");
    EXPECT_EQ(key_of(second), "CHRISTMAS");
}

TEST_F(Predefined, SimpleCreatorWithoutTimingOrKey) {
    EventKeyItem blank{};
    // A key whose name is all blanks counts as no key, so key_count stays 0.
    std::memset(blank.name, ' ', sizeof blank.name);
    ASSERT_EQ(zevt_create_simple(repo_, nullptr, "E", nullptr, 0, 0, &blank), 0);
    ASSERT_NE(repo_->last, nullptr);
    EXPECT_EQ(repo_->last->cls, kClassSimple);
    EXPECT_EQ(repo_->last->value_count, 0);
    EXPECT_EQ(repo_->last->key_count, 0);
    // Option codes 13 and 16 are accepted on the definition named E, and the label option marks a
    // label as given while leaving the label pointer null.
    EXPECT_EQ(zevt_setopt(repo_, "E", 13, 5), 0);
    EXPECT_EQ(zevt_setopt(repo_, "E", 16, 5), 0);
    EXPECT_EQ(zevt_setopt(repo_, "E", kOptLabel, 5), 0);
    EXPECT_EQ(repo_->last->given.label_given, 1);
    EXPECT_EQ(repo_->last->given.label, nullptr);
    // An unknown definition name gives kStoreNotFound, and a null repository gives
    // kStoreNoRepository.
    EXPECT_EQ(zevt_setopt(repo_, "NONE", kOptType, 1), kStoreNotFound);
    EXPECT_EQ(zevt_setopt(nullptr, "E", kOptType, 1), kStoreNoRepository);
}

}  // namespace
}  // namespace qor::events
