// Writing the definitions of a corpus, reading them back and writing them
// again gives the same data set and the same definitions.
#include "tests/events/ds_fixture.h"

#include <map>

#include "events/ds_kalmark.h"
#include "events/members.h"

namespace qor::events::dstest {
namespace {

// Builds definitions straight into a repository through the zevt_ calls, so a corpus can be
// written, read back and compared; the helpers use ASSERT_EQ, which on failure returns from the
// helper only, and the test goes on.
class DsRoundTrip : public DsTest {
protected:
    // An empty values vector with kind 0 and a key name makes a definition that holds only a key,
    // as KEYED does in the corpus.
    void simple(EventRepository* r, const char* name, std::vector<double> values, int32_t kind = kTimingDate,
                const char* key_name = ".") {
        const EventKeyItem k = key(key_name);
        ASSERT_EQ(zevt_create_simple(r, nullptr, name, values.data(), static_cast<int64_t>(values.size()), kind, &k),
                  0);
    }
    // Appends one more group after the groups the definition already has (kAddressLast); DTDAYS,
    // OBSR, KEYED and IRREG get their second group this way.
    void group(EventRepository* r, const char* name, std::vector<double> values, int32_t kind = kTimingDate) {
        ASSERT_EQ(zevt_add_timing(r, nullptr, name, values.data(), static_cast<int64_t>(values.size()), kind,
                                  kAddressLast),
                  0);
    }
    // Sets the given label fields directly rather than through zevt_setopt; the definition keeps
    // the text pointer itself, so the text must outlive the repository, as the string literals
    // used here do. The name must already exist, since the result of zevt_find_nth is used
    // unchecked.
    static void label(EventRepository* r, const char* name, const char* text) {
        int32_t n = 0, status = 0;
        EventDef* d = zevt_find_nth(r, name, &n, &status);
        d->given.label_given = 1;
        d->given.label_length = static_cast<int32_t>(std::strlen(text));
        d->given.label = text;
    }
    // Writes the text into the definition's own locale buffer with strpadcpy, bounded by kNameMax,
    // and records its length in locale_length.
    static void locale(EventRepository* r, const char* name, const char* text) {
        int32_t n = 0, status = 0;
        EventDef* d = zevt_find_nth(r, name, &n, &status);
        d->given.locale_given = 1;
        d->locale_length = static_cast<int16_t>(std::strlen(text));
        strpadcpy(text, d->locale_length, d->locale, kNameMax);
    }
    // The flag picks the pulse or the period. Its given flag is set only after zintparse returns
    // 0, because a failing ASSERT returns before that line.
    static void interval(EventRepository* r, const char* name, bool pulse, const char* text) {
        int32_t n = 0, status = 0;
        EventDef* d = zevt_find_nth(r, name, &n, &status);
        IntervalDesc& iv = pulse ? d->given.pulse : d->given.period;
        ASSERT_EQ(zintparse(text, static_cast<int32_t>(std::strlen(text)), &iv), 0);
        (pulse ? d->given.pulse_given : d->given.period_given) = 1;
    }

    // The corpus: every kind of timing, keys, combinations, every shape with
    // its options, labels and locales.
    void corpus(EventRepository* r) {
        simple(r, "SINGLE", {day_number(2021y / May / 3)});
        // The last days of four months; the round trip expects them to come back as one group of
        // four values.
        simple(r, "MONTH31", {day_number(2021y / January / 31), day_number(2021y / February / 28),
                              day_number(2021y / March / 31), day_number(2021y / April / 30)});
        simple(r, "QTR15", {day_number(2021y / February / 15), day_number(2021y / May / 15),
                            day_number(2021y / August / 15), day_number(2021y / November / 15)});
        const double t = datetime(2021y / March / 1, 12, 30, 0);
        // Four datetimes 86400 seconds (one day) apart, then a second group of three values 3600
        // seconds (one hour) apart.
        simple(r, "DTDAYS", {t, t + 86400, t + 2 * 86400, t + 3 * 86400}, kTimingDatetime);
        group(r, "DTDAYS", {t, t + 3600, t + 7200}, kTimingDatetime);
        // Observation numbers rather than dates: 3, 6, 9, then a second group holding only 20.
        simple(r, "OBSR", {3, 6, 9}, kTimingObs);
        group(r, "OBSR", {20}, kTimingObs);
        // No timing values, only the key EASTER; CHRISTMAS and a date group are added after it.
        simple(r, "KEYED", {}, 0, "EASTER");
        const EventKeyItem christmas = key("CHRISTMAS");
        ASSERT_EQ(zevt_add_key(r, "KEYED", &christmas, kAddressLast), 0);
        group(r, "KEYED", {day_number(2022y / July / 4)});
        const EventKeyItem easter = key("EASTER");
        ASSERT_EQ(zevt_create_predef(r, nullptr, "PRE", &easter), 0);
        // Every shape with options.
        const char* shapes[] = {"S1", "S2", "S3", "S4", "S5", "S6", "S7", "S8", "S9", "S10"};
        // shapes[s - 1] requires kShapePoint to be 1 and the range to span at most ten values. For
        // s = 3 the loop sets value 4.5, before -1, after 1, a decay before-slope and shift -2.
        // For s = 4 it sets value 6, before 0, after 0, a growth before-slope, shift -1 and a
        // MONTH pulse.
        for (int32_t s = kShapePoint; s <= kShapeLog; ++s) {
            const char* name = shapes[s - 1];
            // Adding s gives each shape its own date, one day after the previous shape's.
            simple(r, name, {day_number(2021y / June / 1) + s});
            ASSERT_EQ(zevt_setopt(r, name, kOptType, s), 0);
            ASSERT_EQ(zevt_setopt(r, name, kOptValue, 1.5 * s), 0);
            ASSERT_EQ(zevt_setopt(r, name, kOptBefore, s % 3 == 0 ? -1 : s % 4), 0);
            ASSERT_EQ(zevt_setopt(r, name, kOptAfter, s % 2), 0);
            ASSERT_EQ(zevt_setopt(r, name, kOptBeforeSlope, s % 2 ? kSlopeDecay : kSlopeGrowth), 0);
            ASSERT_EQ(zevt_setopt(r, name, kOptAfterSlope, kSlopeDecay), 0);
            ASSERT_EQ(zevt_setopt(r, name, kOptShift, s - 5), 0);
            // tcparm is set only on the kShapeTc definition.
            if (s == kShapeTc) {
                ASSERT_EQ(zevt_setopt(r, name, kOptTcparm, 0.3), 0);
            }
            if (s % 2 == 0) interval(r, name, true, "MONTH");
            if (s >= kShapeLinear) interval(r, name, false, "YEAR");
        }
        // A comma inside a label must survive being written as one cell and read back.
        label(r, "SINGLE", "The single day, with a comma");
        locale(r, "S2", "fr");
        // Groups the range columns cannot hold: written value by value.
        simple(r, "IRREG", {day_number(2021y / January / 1), day_number(2021y / January / 2),
                            day_number(2021y / January / 9)});
        // This second group runs backwards, March before February, and the first group's gaps are
        // 1 and 7 days. The round trip expects five groups of one value each.
        group(r, "IRREG", {day_number(2021y / March / 1), day_number(2021y / February / 1)});
        // Combinations last: a reader builds them after every other class.
        int32_t n = 0, status = 0;
        const EventKeyItem single = key("SINGLE");
        ASSERT_EQ(zevt_create_comb(r, nullptr, "COMBI", &single), 0);
        EventDef* comb = zevt_find_nth(r, "COMBI", &n, &status);
        ASSERT_EQ(zevt_member_add_lenient(r, &comb->members, "QTR15"), 0);
        ASSERT_EQ(zevt_setopt(r, "COMBI", kOptRule, kRuleMax), 0);
        ASSERT_EQ(zevt_create_complex(r, nullptr, "CPLX", &single), 0);
        EventDef* cplx = zevt_find_nth(r, "CPLX", &n, &status);
        ASSERT_EQ(zevt_member_add(r, &cplx->members, "MONTH31"), 0);
        label(r, "COMBI", "Max of two");
        // Runs once every definition, member and option is in place; the Kalmark test runs it
        // again after loading.
        zevt_finalize_all(r, nullptr);
    }

    // Every value of every definition, by name.
    static std::map<std::string, std::vector<double>> all_values(const EventRepository* r) {
        // Keyed by name, so the order of definitions does not matter here and a repeated name
        // keeps only the last one's values; the order is compared separately with names().
        std::map<std::string, std::vector<double>> m;
        for (const EventDef* d = r->first; d != nullptr; d = d->next)
            m[std::string(d->name, static_cast<std::size_t>(d->name_length))] = values(d);
        return m;
    }
};

// Each condense setting writes to its own pair of data sets (a/b or ca/cb). Writing the corpus,
// reading it into a fresh repository and writing that must give the same text, values, names and
// effective options.
TEST_F(DsRoundTrip, WriteReadWriteGivesTheSameDataSet) {
    EventRepository* first = repo();
    corpus(first);
    for (const bool condense : {false, true}) {
        const std::string a = condense ? "ca" : "a";
        const std::string b = condense ? "cb" : "b";
        write(first, a, {.condense = condense});
        EventRepository* second = repo();
        read(second, a);
        write(second, b, {.condense = condense});
        EXPECT_EQ(text(a), text(b)) << "condense " << condense;
        EXPECT_EQ(all_values(first), all_values(second));
        EXPECT_EQ(names(first), names(second));
        // The effective options came back.
        for (const EventDef *x = first->first, *y = second->first; x != nullptr && y != nullptr;
             x = x->next, y = y->next) {
            const std::string n(x->name, static_cast<std::size_t>(x->name_length));
            EXPECT_EQ(x->cls, y->cls) << n;
            EXPECT_EQ(x->eff.shape, y->eff.shape) << n;
            EXPECT_EQ(x->eff.value, y->eff.value) << n;
            EXPECT_EQ(x->eff.before, y->eff.before) << n;
            EXPECT_EQ(x->eff.after, y->eff.after) << n;
            EXPECT_EQ(x->eff.before_slope, y->eff.before_slope) << n;
            EXPECT_EQ(x->eff.after_slope, y->eff.after_slope) << n;
            EXPECT_EQ(x->eff.shift, y->eff.shift) << n;
            EXPECT_EQ(x->eff.tcparm, y->eff.tcparm) << n;
            EXPECT_EQ(x->eff.rule, y->eff.rule) << n;
            EXPECT_EQ(x->key_count, y->key_count) << n;
            EXPECT_EQ(x->given.pulse_given, y->given.pulse_given) << n;
            EXPECT_EQ(x->eff.pulse.kind, y->eff.pulse.kind) << n;
            EXPECT_EQ(x->eff.period.kind, y->eff.period.kind) << n;
            EXPECT_EQ(std::string(x->label, static_cast<std::size_t>(x->label_length)),
                      std::string(y->label, static_cast<std::size_t>(y->label_length)))
                << n;
        }
    }
    // The irregular group came back value by value.
    EventRepository* again = repo();
    // Reads the uncondensed data set "a" again so that the groups can be counted.
    read(again, "a");
    EXPECT_EQ(groups(find(again, "IRREG")), (std::vector<int32_t>{1, 1, 1, 1, 1}));
    EXPECT_EQ(groups(find(again, "MONTH31")), (std::vector<int32_t>{4}));
}

// The Kalmark path writes with kalmark_mode and reads back through zevtds_kalmark_load instead of
// read(). The rule and the key count must survive as well as the text and the values.
TEST_F(DsRoundTrip, KalmarkDefinitionsComeBackThroughTheLoader) {
    EventRepository* first = repo(kRepoKindKalmark);
    simple(first, "K1", {day_number(2021y / January / 31), day_number(2021y / February / 28),
                         day_number(2021y / March / 31)});
    simple(first, "K2", {}, 0, "CHRISTMAS");
    group(first, "K2", {5, 6, 7}, kTimingObs);
    simple(first, "K3", {datetime(2021y / May / 3, 9, 0, 0)}, kTimingDatetime);
    ASSERT_EQ(zevt_setopt(first, "K3", kOptRule, kRuleAnd), 0);
    // Each definition is switched to kClassKalmark after it is made and before finalization.
    for (EventDef* d = first->first; d != nullptr; d = d->next) d->cls = kClassKalmark;
    zevt_finalize_all(first, nullptr);
    write(first, "ka", {.kalmark_mode = kKalmarkMode});
    EventRepository* second = repo(kRepoKindKalmark);
    EventDataSetNode* n = input(second, "ka");
    zevtds_kalmark_load(second, n);
    zevt_finalize_all(second, nullptr);
    write(second, "kb", {.kalmark_mode = kKalmarkMode});
    EXPECT_EQ(text("ka"), text("kb"));
    EXPECT_EQ(all_values(first), all_values(second));
    EXPECT_EQ(find(second, "K3")->eff.rule, kRuleAnd);
    EXPECT_EQ(find(second, "K2")->key_count, 1);
}

}  // namespace
}  // namespace qor::events::dstest
