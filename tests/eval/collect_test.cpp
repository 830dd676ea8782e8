// Occurrence collection: timing values with and without PERIOD, the keys of
// every kind, references through several levels with their messages, and
// cycles that end with a status instead of recursing without end.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <string>

#include "eval/collect.h"
#include "events/codes.h"
#include "events/holidays.h"
#include "timing_fixture.h"

namespace qor::eval {
namespace {

using namespace qor::eval::testing;
using V = std::vector<double>;
using K = std::vector<int32_t>;

// A definition's timing and keys, kept alive by the test.
struct DefData {
    V values;
    V type_words;
    std::vector<int32_t> codes;
    std::vector<events::EventKeyItem> keys;
};

class Collect : public SessionTest {
protected:
    // Runs the body in a step with a fresh repository.
    void in_step(const std::function<void()>& body) {
        step([&] {
            repo_ = events::zevt_repo_new(nullptr);
            body();
        });
    }
    events::EventDef* define(const std::string& name, V values, int32_t kind,
                             std::vector<std::pair<std::string, int32_t>> keys = {}) {
        int32_t st = 0;
        events::EventDef* d = events::zevt_create(repo_, nullptr, name.c_str(), events::kClassSimple, &st);
        EXPECT_NE(d, nullptr);
        DefData& data = data_.emplace_back();
        data.values = std::move(values);
        for (std::size_t i = 0; i < data.values.size(); ++i) data.type_words.push_back(kind * 256.0);
        for (const auto& [k, code] : keys) {
            events::EventKeyItem item{};
            item.length = static_cast<int16_t>(k.size());
            std::memset(item.name, ' ', sizeof item.name);
            std::memcpy(item.name, k.data(), k.size());
            data.keys.push_back(item);
            data.codes.push_back(code);
        }
        d->value_count = static_cast<int32_t>(data.values.size());
        d->values = data.values.data();
        d->type_words = data.type_words.data();
        d->key_count = static_cast<int32_t>(data.keys.size());
        d->key_codes = data.codes.data();
        d->keys = data.keys.data();
        d->eff = point_params();
        return d;
    }
    void period(events::EventDef* d, const char* name) {
        d->given.period_given = 1;
        d->given.period = interval(name);
    }
    struct Out {
        int32_t status = -99;
        V values;
        K kinds;
    };
    Out collect(events::EventDef* d, const SeriesAxis& axis, V before = {}) {
        Out out;
        double* values = nullptr;
        int32_t* kinds = nullptr;
        int64_t n = static_cast<int64_t>(before.size());
        if (n > 0) {
            values = static_cast<double*>(pool_alloc(pool(), n * 8, kAllocRecord));
            kinds = static_cast<int32_t*>(pool_alloc(pool(), n * 4, kAllocRecord));
            for (int64_t i = 0; i < n; ++i) {
                values[i] = before[static_cast<std::size_t>(i)];
                kinds[i] = -1;
            }
        }
        int32_t flag = 7;
        out.status = zevt_timing_collect(d, repo_, axis, pool(), &values, &n, &kinds, nullptr, &flag);
        EXPECT_EQ(flag, 0);
        out.values.assign(values, values + n);
        out.kinds.assign(kinds, kinds + n);
        EXPECT_EQ(d->in_progress, 0);
        return out;
    }

    events::EventRepository* repo_ = nullptr;
    std::deque<DefData> data_;
};

TEST_F(Collect, TimingValuesAreAppendedInTheirOrder) {
    in_step([&] {
        const SeriesAxis day = make_axis("DAY", 0, 30);
        events::EventDef* d = define("A", {10, 20}, events::kTimingDate);
        const Out plain = collect(d, day, {99});
        EXPECT_EQ(plain.status, 0);
        EXPECT_EQ(plain.values, (V{99, 10, 20}));
        EXPECT_EQ(plain.kinds, (K{-1, 8, 8}));
        period(d, "WEEK");
        const Out weekly = collect(d, day);
        EXPECT_EQ(weekly.values, (V{3, 10, 17, 24, 6, 13, 20, 27}));
        EXPECT_EQ(weekly.kinds, K(8, 8));
        // An observation number comes back as dates.
        events::EventDef* o = define("B", {10, 3}, events::kTimingDate);
        o->type_words[1] = 4 * events::kTypeWordScale;
        period(o, "WEEK");
        EXPECT_EQ(collect(o, day).values, (V{3, 10, 17, 24, 2, 9, 16, 23}));
        // A PERIOD that does not apply to the axis: the values once, status 0.
        const SeriesAxis obs = make_axis("OBS", 1, 30);
        events::EventDef* c = define("C", {4, 9}, events::kTimingObs);
        period(c, "WEEK");
        const Out once = collect(c, obs);
        EXPECT_EQ(once.status, 0);
        EXPECT_EQ(once.values, (V{4, 9}));
        EXPECT_EQ(once.kinds, (K{4, 4}));
    });
}

TEST_F(Collect, KeysOfEveryKind) {
    write("gaps", "BEGIN,END,SEASON\n0,9,1\n10,19,2\n25,34,1\n35,44,2\n");
    intervalds("(GAPS=gaps)");
    in_step([&] {
        const SeriesAxis day = make_axis("DAY", dn(2020, 12, 1), 40);
        events::EventDef* d =
            define("A", {dn(2020, 12, 3)}, events::kTimingDate,
                   {{"CHRISTMAS", events::kHolChristmas}, {"SUNDAY", 701}, {"GAPS_1", 10001}});
        const Out got = collect(d, day);
        EXPECT_EQ(got.status, 0);
        V want = {dn(2020, 12, 3), dn(2020, 12, 25)};
        for (double s = dn(2020, 11, 29); s <= dn(2021, 1, 9); s += 7) want.push_back(s);
        EXPECT_EQ(got.values, want);  // GAPS rows lie far before the axis: none
        EXPECT_EQ(got.kinds, K(want.size(), 8));
        // An hour key gives datetimes.
        events::EventDef* h = define("H", {}, events::kTimingDate, {{"HOUR_3", 2403}});
        const Out hours = collect(h, make_axis("HOUR", dt(2020, 1, 1), 48));
        EXPECT_EQ(hours.values, (V{dt(2020, 1, 1, 2), dt(2020, 1, 2, 2)}));
        EXPECT_EQ(hours.kinds, (K{10, 10}));
        // A code that cannot be listed on this axis (22) is no failure.
        events::EventDef* x = define("X", {}, events::kTimingDate, {{"CHRISTMAS", events::kHolChristmas}});
        EXPECT_EQ(collect(x, make_axis("OBS", 1, 10)).status, 0);
    });
}

TEST_F(Collect, AMissingReferenceIsReportedAndALaterKeyDecidesTheStatus) {
    in_step([&] {
        const SeriesAxis day = make_axis("DAY", dn(2020, 12, 1), 31);
        events::EventDef* last = define("A", {5}, events::kTimingDate, {{"NOSUCH", events::kCodeReference}});
        const Out a = collect(last, day);
        EXPECT_EQ(a.status, 13);
        EXPECT_EQ(a.values, (V{5}));
        events::EventDef* first = define("B", {}, events::kTimingDate,
                                         {{"NOSUCH", events::kCodeReference}, {"CHRISTMAS", events::kHolChristmas}});
        const Out b = collect(first, day);
        EXPECT_EQ(b.status, 0);
        EXPECT_EQ(b.values, (V{dn(2020, 12, 25)}));
    });
    EXPECT_EQ(count(883, 602), 2);
    EXPECT_EQ(names_of(883, 602), (std::vector<std::string>{"NOSUCH", "NOSUCH"}));
    EXPECT_EQ(count(883, 603), 0);
}

TEST_F(Collect, ReferencesThroughTwoLevels) {
    in_step([&] {
        const SeriesAxis day = make_axis("DAY", 0, 30);
        define("C", {7}, events::kTimingObs, {{"ZZZ", events::kCodeReference}});
        define("B", {4}, events::kTimingDate, {{"C", events::kCodeReference}});
        events::EventDef* a = define("A", {1}, events::kTimingDatetime, {{"b", events::kCodeReference}});
        const Out got = collect(a, day);
        EXPECT_EQ(got.status, 13);
        EXPECT_EQ(got.values, (V{1, 4, 7}));
        EXPECT_EQ(got.kinds, (K{10, 8, 4}));
    });
    EXPECT_EQ(names_of(883, 602), (std::vector<std::string>{"ZZZ"}));
    EXPECT_EQ(texts_of(883, 603), (std::vector<std::string>{"event C", "event b"}));  // the key as written
}

TEST_F(Collect, CyclesEndWithAStatus) {
    in_step([&] {
        const SeriesAxis day = make_axis("DAY", 0, 30);
        // A key naming its own definition.
        events::EventDef* self = define("SELF", {2}, events::kTimingDate, {{"SELF", events::kCodeReference}});
        const Out s = collect(self, day);
        EXPECT_EQ(s.status, 13);
        EXPECT_EQ(s.values, (V{2}));
        // A ring of three.
        events::EventDef* p = define("P", {1}, events::kTimingDate, {{"Q", events::kCodeReference}});
        define("Q", {2}, events::kTimingDate, {{"R", events::kCodeReference}});
        define("R", {3}, events::kTimingDate, {{"P", events::kCodeReference}});
        const Out ring = collect(p, day);
        EXPECT_EQ(ring.status, 13);
        EXPECT_EQ(ring.values, (V{1, 2, 3}));
        // A definition being evaluated is a cycle when reached again.
        events::EventDef* e = define("E", {4}, events::kTimingDate);
        e->in_progress = 1;
        double* values = nullptr;
        int32_t* kinds = nullptr;
        int64_t n = 0;
        EXPECT_EQ(zevt_timing_collect(e, repo_, day, pool(), &values, &n, &kinds, nullptr, nullptr), 13);
        EXPECT_EQ(n, 0);
        EXPECT_EQ(e->in_progress, 1);
    });
    EXPECT_EQ(texts_of(883, 603), (std::vector<std::string>{"event SELF", "event P", "event R", "event Q"}));
    EXPECT_EQ(count(883, 602), 0);
}

std::string chain_name(int32_t i) {
    char text[16];
    std::snprintf(text, sizeof text, "D%d", i);
    return text;
}

// Runs fn on a thread whose stack holds `bytes`.
void with_stack(std::size_t bytes, const std::function<void()>& fn) {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
    pthread_t thread;
    auto body = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&fn)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

// A chain of 20,000 definitions, each keyed to the one before, collected on
// a 1 MB stack: the collection nests 128 deep at most and ends there with
// the status of a cycle and the values gathered down to that depth. One
// warning names the definition collected and the bound; the definitions
// between it and the cut are not named.
// Room for 128 levels also in instrumented builds, far too little for the
// whole chain.
constexpr std::size_t kSmallStack = 1024 * 1024;

TEST_F(Collect, ALongChainOfReferencesEndsAsACycle) {
    constexpr int32_t kChain = 20000;
    Out top{};
    with_stack(kSmallStack, [&] {
        in_step([&] {
            const SeriesAxis day = make_axis("DAY", 0, 30);
            events::EventDef* last = define(chain_name(0), {0}, events::kTimingDate);
            for (int32_t i = 1; i < kChain; ++i)
                last = define(chain_name(i), {static_cast<double>(i)}, events::kTimingDate,
                              {{chain_name(i - 1), events::kCodeReference}});
            top = collect(last, day);
        });
    });
    EXPECT_EQ(top.status, 13);
    ASSERT_EQ(top.values.size(), 128u);
    EXPECT_EQ(top.values.front(), kChain - 1);
    EXPECT_EQ(top.values.back(), kChain - 128);
    // The warning names the definition after the word for its kind.
    std::vector<std::string> cut;
    for (const auto& m : s_->log().messages())
        if (m.set == 9025 && m.number == 1) cut.push_back(m.values.at(0).s + " " + m.values.at(1).s);
    EXPECT_EQ(cut, std::vector<std::string>{"Event " + chain_name(kChain - 1)});
    EXPECT_EQ(count(883, 603), 0);
    EXPECT_EQ(count(9025, 2), 0);
}

}  // namespace
}  // namespace qor::eval
