// Building definitions: timing groups, key names, row options, single
// options and the creators of each class.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "events/build.h"
#include "host/missing.h"
#include "host/text.h"
#include "kernel/session.h"
#include "tests/support/support.h"

namespace qor::events {
namespace {

using namespace std::chrono;

// Tests the building of event definitions in an EventRepository: appending groups of timing
// values, resolving key names to codes, applying a row of options, setting single options, and the
// creators of each class. The Build fixture opens a kernel::Session and a fresh repository, and
// make creates definitions in it. The entry points then find their target by name without regard
// to case, where kAddressLast picks the most recently created definition of that name. Results are
// read straight from the EventDef fields and the repository counters. day_number counts days from
// 1 January 1960, and key builds an EventKeyItem from a name.
double day_number(year_month_day d) { return static_cast<double>((sys_days{d} - sys_days{1960y / January / 1}).count()); }

EventKeyItem key(const char* text) {
    EventKeyItem k{};
    // The length comes from zevt_namelen, and strpadcpy copies the text into the name field of
    // width kNameMax.
    k.length = static_cast<int16_t>(zevt_namelen(text));
    strpadcpy(text, k.length, k.name, kNameMax);
    return k;
}

std::string key_text(const EventDef* d, int32_t i) {
    // Builds the string from the stored length, so anything in the field past that length is left
    // out.
    return {d->keys[i].name, static_cast<std::size_t>(d->keys[i].length)};
}

class Build : public ::testing::Test {
protected:
    Build() {
        s_.log().set_stream(nullptr);
        repo_ = zevt_repo_new(nullptr);
    }
    EventDef* make(const char* name, int32_t cls = kClassSimple) {
        int32_t status = -1;
        return zevt_create(repo_, nullptr, name, cls, &status);
    }
    kernel::Session s_;
    EventRepository* repo_ = nullptr;
};

TEST_F(Build, TimingGroupsKeepTheirKinds) {
    EventDef* d = make("E");
    // The date group is added under the name "e" and the observation group under "E"; both land in
    // the one definition.
    const double date = day_number(2020y / March / 15);
    const double obs[] = {3, 7, 11};
    EXPECT_EQ(zevt_add_timing(repo_, nullptr, "e", &date, 1, kTimingDate, kAddressLast), 0);
    EXPECT_EQ(zevt_add_timing(repo_, nullptr, "E", obs, 3, kTimingObs, kAddressLast), 0);
    // Four values in two groups. The group sizes record each call's count, and each value gets the
    // type word of its group's kind: 2048 for the date and 1024 for each of the three
    // observations.
    ASSERT_EQ(d->value_count, 4);
    ASSERT_EQ(d->group_count, 2);
    EXPECT_EQ(d->group_sizes[0], 1);
    EXPECT_EQ(d->group_sizes[1], 3);
    const double want_values[] = {date, 3, 7, 11};
    const double want_words[] = {2048, 1024, 1024, 1024};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(d->values[i], want_values[i]) << i;
        EXPECT_EQ(d->type_words[i], want_words[i]) << i;
    }
    // A count of 0 returns at once, even for a name nobody defined.
    EXPECT_EQ(zevt_add_timing(repo_, nullptr, "NOBODY", obs, 0, kTimingObs, kAddressLast), 0);
    // With a count of 1 the name is looked up, so the unknown name fails with kStoreNotFound, and
    // a null repository fails with kStoreNoRepository; neither adds a value.
    EXPECT_EQ(zevt_add_timing(repo_, nullptr, "NOBODY", obs, 1, kTimingObs, kAddressLast), kStoreNotFound);
    EXPECT_EQ(zevt_add_timing(nullptr, nullptr, "E", obs, 1, kTimingObs, kAddressLast), kStoreNoRepository);
    EXPECT_EQ(d->value_count, 4);
}

// Groups added one at a time (a definition given row by row) keep every
// value, kind and group size, also when the arrays were set by a copy
// between the additions; the arrays are reallocated a logarithmic number
// of times, not once per group.
TEST_F(Build, TimingGroupsAddedOneByOneKeepEveryValue) {
    EventDef* d = make("E");
    std::vector<double> want;
    std::vector<int32_t> sizes;
    int reallocations = 0;
    const double* seen = nullptr;
    for (int32_t g = 0; g < 3000; ++g) {
        // Group g holds 1+g%3 values g*10+i, so group 4 holds 40 and 41. Odd groups are
        // observations and even groups are dates.
        const int32_t n = 1 + g % 3;
        std::vector<double> values;
        for (int32_t i = 0; i < n; ++i) values.push_back(g * 10.0 + i);
        ASSERT_EQ(zevt_add_timing(repo_, nullptr, "E", values.data(), n, g % 2 ? kTimingObs : kTimingDate,
                                  kAddressLast), 0);
        want.insert(want.end(), values.begin(), values.end());
        sizes.push_back(n);
        // A change of the values pointer counts as one reallocation, which the final bound of 60
        // measures against 3000 additions.
        if (d->values != seen) ++reallocations;
        seen = d->values;
        if (g == 1500) {
            // A copy replaces the arrays with exact-size ones.
            EventDef* twin = make("E");
            ASSERT_EQ(zevt_copy(repo_, d, twin), 0);
            d = twin;
            seen = d->values;
        }
    }
    ASSERT_EQ(d->value_count, static_cast<int32_t>(want.size()));
    ASSERT_EQ(d->group_count, static_cast<int32_t>(sizes.size()));
    int64_t k = 0;
    // Walking the group sizes, k steps through the flat values array, so each value is checked
    // against its own group's kind.
    for (int32_t g = 0; g < d->group_count; ++g) {
        EXPECT_EQ(d->group_sizes[g], sizes[static_cast<std::size_t>(g)]) << g;
        for (int32_t i = 0; i < d->group_sizes[g]; ++i, ++k) {
            EXPECT_EQ(d->values[k], want[static_cast<std::size_t>(k)]) << k;
            EXPECT_EQ(d->type_words[k], g % 2 ? 1024.0 : 2048.0) << k;
        }
    }
    EXPECT_LT(reallocations, 60);
}

TEST_F(Build, KeysAddressTheFirstOrLastDefinition) {
    EventDef* first = make("D");
    // Two definitions share the name D. kAddressLast picks the later one, second, and address 1
    // picks first.
    EventDef* second = make("D");
    const EventKeyItem lower = key("christmas");
    EXPECT_EQ(zevt_add_key(repo_, "D", &lower, kAddressLast), 0);
    ASSERT_EQ(second->key_count, 1);
    EXPECT_EQ(first->key_count, 0);
    // The key is stored in capitals although it was given as christmas.
    EXPECT_EQ(key_text(second, 0), "CHRISTMAS");
    EXPECT_EQ(second->key_codes[0], 24);  // the same code as CHRISTMAS
    const EventKeyItem month = key("MARCH");
    EXPECT_EQ(zevt_add_key(repo_, "D", &month, 1), 0);
    ASSERT_EQ(first->key_count, 1);
    EXPECT_EQ(first->key_codes[0], 1203);
    EXPECT_EQ(zevt_add_key(repo_, "D", &month, kAddressLast), 0);
    ASSERT_EQ(second->key_count, 2);
    EXPECT_EQ(key_text(second, 1), "MARCH");
    EXPECT_EQ(second->key_codes[1], 1203);

    // A name of no code, or a definition that does not exist.
    const EventKeyItem nothing = key("NOTHING_KNOWN");
    // An unresolved key gives kKeyUnresolved and is not stored, so the count stays at 2.
    EXPECT_EQ(zevt_add_key(repo_, "D", &nothing, kAddressLast), kKeyUnresolved);
    EXPECT_EQ(second->key_count, 2);
    EXPECT_EQ(zevt_add_key(repo_, "NOBODY", &month, kAddressLast), kStoreNotFound);
    EXPECT_EQ(zevt_add_key(nullptr, "D", &month, kAddressLast), kStoreNoRepository);
}

TEST_F(Build, RowOptionsSetWhatIsGiven) {
    EventDef* first = make("R");
    EventDef* d = make("R");
    const double dot = MissingValue::ordinary();
    // Only the fourth column holds a number here. The first holds a letter missing value and the
    // rest hold the ordinary missing value, so type stays not given and before is given, truncated
    // from 2.9 to 2. The checks show duration_given set as well.
    EventRowOptions row{MissingValue::letter('A'), dot, dot, 2.9, dot, dot, dot, dot, dot, dot, dot};
    EXPECT_EQ(zevt_apply_row(repo_, "r", &row), 0);
    EXPECT_EQ(d->given.type_given, 0);
    EXPECT_EQ(d->given.duration_given, 1);
    EXPECT_EQ(d->given.before_given, 1);
    EXPECT_EQ(d->given.before, 2);
    EXPECT_EQ(d->given.after_given, 0);
    EXPECT_EQ(first->given.duration_given, 0);  // the last definition only

    // Every column given: integers truncated toward zero.
    row = EventRowOptions{3, 2.5, 45, -1, 4.7, 0.25, 8, 1, 1.9, -2.7, 60};
    EXPECT_EQ(zevt_apply_row(repo_, "R", &row), 0);
    const EventGivenOptions& g = d->given;
    EXPECT_EQ(g.type, kShapeRamp);
    EXPECT_EQ(g.value, 2.5);
    EXPECT_EQ(g.pulse_given, 1);
    EXPECT_EQ(g.pulse.kind, kIntMonth);
    // Truncation with these numbers: 4.7 gives after 4, and -2.7 gives shift -2, not -3.
    EXPECT_EQ(g.before, -1);
    EXPECT_EQ(g.after, 4);
    EXPECT_EQ(g.tcparm, 0.25);
    EXPECT_EQ(g.rule, kRuleOr);
    EXPECT_EQ(g.before_slope, kSlopeDecay);
    EXPECT_EQ(g.after_slope, kSlopeDecay);
    EXPECT_EQ(g.slope_given + g.before_slope_given + g.after_slope_given, 3);
    EXPECT_EQ(g.shift, -2);
    EXPECT_EQ(g.period_given, 1);
    EXPECT_EQ(g.period.kind, kIntYear);
    // The row is applied only to a name that exists; an unknown name gives kStoreNotFound.
    EXPECT_EQ(zevt_apply_row(repo_, "NOBODY", &row), kStoreNotFound);
}

TEST_F(Build, OptionCodesOutsideTheTableChangeNothing) {
    EventDef* d = make("O");
    const EventGivenOptions before = d->given;
    // Codes 0, 1, 2, 13, 16 and 99 each return 0 yet leave the given options byte for byte as
    // before, compared with memcmp against the copy taken first.
    for (int32_t code : {0, 1, 2, 13, 16, 99}) {
        EXPECT_EQ(zevt_setopt(repo_, "O", code, 5), 0) << code;
        EXPECT_EQ(std::memcmp(&before, &d->given, sizeof before), 0) << code;
    }
    // kOptLabel with value 5 only marks the label as given; no text is attached, so the length is
    // 0 and the pointer is null.
    EXPECT_EQ(zevt_setopt(repo_, "O", kOptLabel, 5), 0);
    EXPECT_EQ(d->given.label_given, 1);
    EXPECT_EQ(d->given.label_length, 0);
    EXPECT_EQ(d->given.label, nullptr);
}

TEST_F(Build, CreatorsOfEachClass) {
    const EventKeyItem blank = key("");
    // A blank key and a count of 0 create the simple definition with neither values nor keys;
    // repo_->last points at the newest definition.
    EXPECT_EQ(zevt_create_simple(repo_, nullptr, "S", nullptr, 0, kTimingDate, &blank), 0);
    EXPECT_EQ(repo_->last->value_count, 0);
    EXPECT_EQ(repo_->last->key_count, 0);

    // COMB lists a name that resolves nowhere; PREDEF does not.
    const EventKeyItem unknown = key("HOLIDAY_X");
    EXPECT_EQ(zevt_create_comb(repo_, nullptr, "C", &unknown), 0);
    ASSERT_NE(repo_->last->members, nullptr);
    EXPECT_EQ(repo_->last->cls, kClassComb);
    // The member keeps the unresolved name's text, and 9 is the length of HOLIDAY_X.
    EXPECT_EQ(std::string(repo_->last->members->name, 9), "HOLIDAY_X");
    EXPECT_EQ(zevt_create_predef(repo_, nullptr, "P", &unknown), 0);
    EXPECT_EQ(repo_->last->cls, kClassPredef);
    EXPECT_EQ(repo_->last->members, nullptr);

    // COMPLEX resolves its member with the name as alias: the predefined
    // definition is made, and only the definitions count grows for COMPLEX.
    const int32_t count = repo_->count;
    const int32_t indicators = repo_->indicators;
    const EventKeyItem xmas = key("CHRISTMAS");
    // Creating X also creates the predefined CHRISTMAS definition, so count grows by 2 while
    // indicators grows by 1.
    EXPECT_EQ(zevt_create_complex(repo_, nullptr, "X", &xmas), 0);
    int32_t status = -1;
    EventDef* x = zevt_find(repo_, "X", &status);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->cls, kClassComplex);
    ASSERT_NE(x->members, nullptr);
    EXPECT_NE(zevt_find(repo_, "CHRISTMAS", &status), nullptr);
    EXPECT_EQ(repo_->count, count + 2);
    EXPECT_EQ(repo_->indicators, indicators + 1);
}

TEST_F(Build, GrowingWithoutMemoryEndsTheStep) {
    make("E");
    const double v = 1;
    // fail_nth(1) is set before each call. The growth inside the call then ends the step, and
    // exit_code catches the exit status, 1016 for both the timing and the key growth.
    s_.memory().fail_nth(1);
    EXPECT_EQ(testsupport::exit_code([&] { zevt_add_timing(repo_, nullptr, "E", &v, 1, kTimingObs, kAddressLast); }),
              1016);
    s_.memory().fail_nth(1);
    const EventKeyItem k = key("MARCH");
    EXPECT_EQ(testsupport::exit_code([&] { zevt_add_key(repo_, "E", &k, kAddressLast); }), 1016);
}

}  // namespace
}  // namespace qor::events
