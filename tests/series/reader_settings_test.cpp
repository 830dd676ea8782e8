// The reader's settings nothing in the procedures calls: the single
// reader's setters, its BY test and its timer, and the multi reader's
// forwarding operations, which reach every member with the same arguments.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/services.h"
#include "series/reader.h"
#include "series/reader_ops.h"
#include "tests/series/reader_fixture.h"

namespace qor::readertest {
namespace {

// Adds nothing to ReaderTest and only names this group of tests.
class Settings : public ReaderTest {};

// Stands in for the host's format-name service: id 1 gives DATE and any other id gives $CHAR, each
// padded with blanks to 32 characters, so the DATE of length 4 expected below is the reader's own
// trimming.
const char* fmt_name(void*, int32_t id) {
    static const char date[] = "DATE                            ";
    static const char chars[] = "$CHAR                           ";
    return id == 1 ? date : chars;
}

std::string text(const char* p, int32_t n) { return std::string(p, static_cast<std::size_t>(n)); }

// Each case runs on a fresh reader whose data set handle, BY count and BY columns are set first,
// so no setter's effect carries into the next case.
TEST_F(Settings, SingleReaderSettersStoreTheirArguments) {
    s->provide<svc::host_fmt_name>(&fmt_name);
    in_step([&] {
        struct Case {
            const char* name;
            std::function<int32_t(ZTSInput&)> call;
            int32_t result;
            std::function<bool(const ZTSInput&)> holds;
        };
        // Width 9 and id 1 give the DATE9. text the id-format case expects; id 2 leads to $CHAR,
        // which the reader refuses with kZtsBadCall and leaves unset.
        const SlotFormat date{9, 0, 1}, chars{8, 0, 2};
        // The -5 lets the cases show that a column's sign is part of the match: -5 is found, 5 is
        // not.
        int32_t by[2] = {3, -5};
        int handle_mark = 0;
        // Only the address matters: it stands for the reader's own data set, and any other
        // pointer, such as &by, counts as another data set.
        void* handle = &handle_mark;
        const Case cases[] = {
            {"missing", [](ZTSInput& r) { ZTSInSetMissing(&r, 7, 2.5); return 0; }, 0,
             [](const ZTSInput& r) { return r.missing_method == 7 && r.missing_value == 2.5 && r.missing_given == 1; }},
            {"opt27", [](ZTSInput& r) { ZTSInSetOpt27(&r, -9, 3); return 0; }, 0,
             [](const ZTSInput& r) { return r.opt27 == -9 && r.opt27_flag == 3 && r.opt28 == 0; }},
            {"opt28", [](ZTSInput& r) { ZTSInSetOpt28(&r, 11, 1); return 0; }, 0,
             [](const ZTSInput& r) { return r.opt28 == 11 && r.opt28_flag == 1 && r.opt27 == 0; }},
            {"id format", [&](ZTSInput& r) { return ZTSInSetIdFormat(&r, &date); }, 0,
             [](const ZTSInput& r) {
                 // The width is stored twice, the name without its trailing blanks, and the text
                 // is built from name and width, DATE and 9 giving DATE9.
                 return r.tid.explicit_format == 1 && r.tid.format_id == 1 && r.tid.format_width == 9 &&
                        r.tid.format_width2 == 9 && text(r.tid.format_name.text, r.tid.format_name.length) == "DATE" &&
                        text(r.tid.format_text.text, r.tid.format_text.length) == "DATE9.";
             }},
            {"character id format", [&](ZTSInput& r) { return ZTSInSetIdFormat(&r, &chars); }, kZtsBadCall,
             [](const ZTSInput& r) { return r.tid.explicit_format == 0 && r.tid.format_id == 0; }},
            {"by variable", [&](ZTSInput& r) { return ZTSInIsByVar(&r, handle, -5); }, 1, nullptr},
            {"by variable, sign counts", [&](ZTSInput& r) { return ZTSInIsByVar(&r, handle, 5); }, 0, nullptr},
            {"not a by variable", [&](ZTSInput& r) { return ZTSInIsByVar(&r, handle, 4); }, 0, nullptr},
            {"another data set", [&](ZTSInput& r) { return ZTSInIsByVar(&r, &by, 3); }, 0, nullptr},
            {"no by variables", [&](ZTSInput& r) {
                 // With a BY count of 2 but no column array the test still answers 0.
                 r.by_vars = nullptr;
                 return ZTSInIsByVar(&r, handle, 3);
             }, 0, nullptr},
        };
        for (const Case& c : cases) {
            ZTSInput r{};
            r.ds.request.handle = handle;
            r.by_count = 2;
            r.by_vars = by;
            // Cases without holds are checked by their returned value only.
            EXPECT_EQ(c.call(r), c.result) << c.name;
            if (c.holds) {
                EXPECT_TRUE(c.holds(r)) << c.name;
            }
        }
    });
}

// A performance interface whose slot 14 gives the readings of a script.
struct FakeTimer {
    // Fifteen slots so that index 14 exists; only slot 14 is ever set, by the test.
    void (*slots[15])(void*, void*);
    // Each pair holds the two readings of one call, given out in order from next.
    std::vector<std::pair<int64_t, int64_t>> readings;
    std::size_t next = 0;
};

void reading(void* iface, void* area) {
    auto* t = static_cast<FakeTimer*>(iface);
    // at() throws once the script runs out, so an extra reading fails the test instead of reading
    // past the vector.
    const auto [a, b] = t->readings.at(t->next++);
    std::memcpy(static_cast<uint8_t*>(area) + 16, &a, 8);  // the first reading, at offset 24 of the timer
    std::memcpy(static_cast<uint8_t*>(area) + 40, &b, 8);  // the second, at offset 48
}

TEST(ReaderTimer, TotalsGrowByEachTimedSpan) {
    FakeTimer fake{};
    fake.slots[14] = &reading;
    fake.readings = {{100, 1000}, {130, 1070}, {200, 2000}, {205, 2001}};
    alignas(8) uint8_t timer[136] = {};
    void* iface = &fake;
    // The interface pointer is stored at offset 128 of the 136-byte timer; every other byte stays
    // zero.
    std::memcpy(timer + 128, &iface, sizeof iface);
    int64_t totals[4] = {0, 0, 0, 0};
    ztstimerstart(timer, totals);
    ztstimerstop(timer, totals);
    // Start read 100 and 1000, stop read 130 and 1070, so the two totals grow by 30 and 70.
    EXPECT_EQ(totals[0], 30);
    EXPECT_EQ(totals[1], 70);
    ztstimerstart(timer, totals);
    // The second start leaves its readings, 200 and 2000, in totals[2] and totals[3].
    EXPECT_EQ(totals[2], 200);
    EXPECT_EQ(totals[3], 2000);
    ztstimerstop(timer, totals);
    // The stop reads 205 and 2001, adding 5 and 1 to reach 35 and 71.
    EXPECT_EQ(totals[0], 35);
    EXPECT_EQ(totals[1], 71);
    // Without an interface nothing is read and nothing changes.
    alignas(8) uint8_t idle[136] = {};
    ztstimerstart(idle, totals);
    ztstimerstop(idle, totals);
    EXPECT_EQ(totals[0], 35);
    // next is still 4, so neither call on the idle timer took a reading.
    EXPECT_EQ(fake.next, 4u);
}

// ---------------------------------------------------------------------------
// The multi reader's forwarding operations, with members whose operations
// record their calls and answer what the case gives each member.

struct Call {
    // One recorded call: the member, the operation's name and up to one integer, one double and
    // one pointer argument; unused ones stay zero so they compare equal across members.
    ZTSInput* member;
    std::string op;
    int64_t a = 0;
    double d = 0;
    const void* p = nullptr;
};
// Every spy call appends here in call order; each case clears it first.
std::vector<Call> g_calls;
// The members in block order; a member's index here picks its scripted answer and match state.
std::vector<ZTSInput*> g_members;
std::vector<int32_t> g_answers;    // per member
std::vector<int32_t> g_states;     // match states the members take

// Gives the member's scripted answer, or -999 for a member not in g_members, so a call on an
// unknown reader shows up as a wrong result.
int32_t answer(ZTSInput* m) {
    for (std::size_t k = 0; k < g_members.size(); ++k)
        if (g_members[k] == m) return g_answers.at(k);
    return -999;
}
// Gives 0 for an unknown member, which then takes the first member's scripted state.
std::size_t index_of(ZTSInput* m) {
    for (std::size_t k = 0; k < g_members.size(); ++k)
        if (g_members[k] == m) return k;
    return 0;
}

ZTSInputOps spy_ops() {
    ZTSInputOps o{};
    o.set_missing = [](ZTSInput* m, int32_t method, double value) { g_calls.push_back({m, "missing", method, value}); };
    // Value and flag are packed as v * 1000 + f so a single integer compares both: 8 and 2 give
    // 8002.
    o.set_opt27 = [](ZTSInput* m, int32_t v, uint8_t f) { g_calls.push_back({m, "opt27", v * 1000 + f}); };
    o.set_opt28 = [](ZTSInput* m, int32_t v, uint8_t f) { g_calls.push_back({m, "opt28", v * 1000 + f}); };
    o.set_seasonality = [](ZTSInput* m, int32_t v) { g_calls.push_back({m, "seasonality", v}); };
    o.set_id_format = [](ZTSInput* m, const SlotFormat* f) {
        g_calls.push_back({m, "id format", 0, 0, f});
        return answer(m);
    };
    o.extend = [](ZTSInput* m, int32_t n) {
        g_calls.push_back({m, "extend", n});
        // Gives each member a distinct address, 0x1000 plus 8 per index, so the extend case can
        // tell whose axis the multi reader takes over; it expects member 0's.
        m->axis.values = reinterpret_cast<double*>(static_cast<uintptr_t>(0x1000 + 8 * index_of(m)));
        return answer(m);
    };
    o.adopt_by_vars = [](ZTSInput* m, ZTSInput* other, int32_t partial) {
        g_calls.push_back({m, "adopt", partial, 0, other});
        return answer(m);
    };
    o.match_by = [](ZTSInput* m, ZTSInput* other) {
        g_calls.push_back({m, "match", 0, 0, other});
        // The member takes the match state the case scripts for it, which the multi reader
        // combines into its own.
        m->match_state = g_states.at(index_of(m));
        return answer(m);
    };
    o.release = [](ZTSInput* m) {
        g_calls.push_back({m, "release"});
        return answer(m);
    };
    return o;
}

// Every case installs a fresh multi reader with two extras, three members, and swaps each member's
// table for the spies, so the multi reader's own table forwards to them.
TEST_F(Settings, MultiOperationsReachEveryMemberWithTheSameArguments) {
    s->provide<svc::host_fmt_name>(&fmt_name);
    in_step([&] {
        static ZTSInputOps spies = spy_ops();
        const SlotFormat date{9, 0, 1};
        ZTSInput other{};
        struct Case {
            const char* op;
            std::function<int32_t(ZTSInput&)> call;
            std::vector<int32_t> answers, states;
            int32_t result;
            Call args;  // what every member hears (member left out)
            std::function<bool(const ZTSInput&)> own;  // the multi reader's own state afterwards
        };
        // The answers within a case use separate bits, so their sum and their bitwise or agree: 0,
        // 4 and 16 give 20, 0, 8 and 0 give 8, 64, 0 and 2 give 66, 1, 0 and 4 give 5.
        const Case cases[] = {
            {"missing", [](ZTSInput& r) { r.ops->set_missing(&r, 3, -1.5); return 0; }, {0, 0, 0}, {}, 0,
             {nullptr, "missing", 3, -1.5}, [](const ZTSInput& r) { return r.missing_method == 3 && r.missing_value == -1.5; }},
            {"opt27", [](ZTSInput& r) { r.ops->set_opt27(&r, 8, 2); return 0; }, {0, 0, 0}, {}, 0,
             {nullptr, "opt27", 8002}, [](const ZTSInput& r) { return r.opt27 == 8 && r.opt27_flag == 2; }},
            {"opt28", [](ZTSInput& r) { r.ops->set_opt28(&r, 4, 1); return 0; }, {0, 0, 0}, {}, 0,
             {nullptr, "opt28", 4001}, [](const ZTSInput& r) { return r.opt28 == 4 && r.opt28_flag == 1; }},
            {"seasonality", [](ZTSInput& r) { r.ops->set_seasonality(&r, 12); return 0; }, {0, 0, 0}, {}, 0,
             {nullptr, "seasonality", 12}, [](const ZTSInput& r) { return r.tid.seasonality == 12; }},
            {"id format", [&](ZTSInput& r) { return r.ops->set_id_format(&r, &date); }, {0, 4, 16}, {}, 20,
             {nullptr, "id format", 0, 0, &date}, [](const ZTSInput& r) { return r.tid.format_id == 1; }},
            {"extend", [](ZTSInput& r) { return r.ops->extend(&r, 5); }, {0, 8, 0}, {}, 8, {nullptr, "extend", 5},
             [](const ZTSInput& r) { return r.axis.values == reinterpret_cast<double*>(0x1000); }},
            {"adopt", [&](ZTSInput& r) { return r.ops->adopt_by_vars(&r, &other, 1); }, {64, 0, 2}, {}, 66,
             {nullptr, "adopt", 1, 0, &other}, nullptr},
            {"release", [](ZTSInput& r) { return r.ops->release(&r); }, {1, 0, 4}, {}, 5, {nullptr, "release"},
             [](const ZTSInput& r) { return r.raw_cache == nullptr && r.raw_cached == -1 && r.ser_cached == -1; }},
            // Matching: the value of a failing member is the result (the
            // last one when several fail); the match state is -1 only when
            // every member keeps its group.
            {"match", [&](ZTSInput& r) { return r.ops->match_by(&r, &other); }, {0, 0, 0}, {-1, -1, -1}, 0,
             {nullptr, "match", 0, 0, &other}, [](const ZTSInput& r) { return r.match_state == -1; }},
            {"match failing", [&](ZTSInput& r) { return r.ops->match_by(&r, &other); }, {0, 8, 16}, {0, -1, 2}, 16,
             {nullptr, "match", 0, 0, &other}, [](const ZTSInput& r) { return r.match_state == 16; }},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.op);
            ZTSInput r{};
            ZTSInSetAllocator(&r, host::host_pool_new(0, 1024, 6));
            ASSERT_EQ(ZTSMultiInstall(&r, nullptr, 2, nullptr), 0);
            auto* block = static_cast<ZTSMultiBlock*>(r.ops->multi);
            g_members.clear();
            for (int32_t k = 0; k < block->member_count; ++k) {
                block->members[k].ops = &spies;
                g_members.push_back(&block->members[k]);
            }
            // A non-null raw_cache lets the release case show that the multi reader clears its own
            // cache.
            r.raw_cache = reinterpret_cast<double*>(&r);
            g_answers = c.answers;
            g_states = c.states;
            g_calls.clear();
            EXPECT_EQ(c.call(r), c.result);
            // Exactly one call per member, in member order, each with the same arguments as the
            // case lists.
            ASSERT_EQ(g_calls.size(), 3u);
            for (std::size_t k = 0; k < g_calls.size(); ++k) {
                EXPECT_EQ(g_calls[k].member, g_members[k]);
                EXPECT_EQ(g_calls[k].op, c.args.op);
                EXPECT_EQ(g_calls[k].a, c.args.a);
                EXPECT_EQ(g_calls[k].d, c.args.d);
                EXPECT_EQ(g_calls[k].p, c.args.p);
            }
            if (c.own) {
                EXPECT_TRUE(c.own(r));
            }
        }
        // Release without a reader or an allocator reaches no member.
        ZTSInput r{};
        ZTSInSetAllocator(&r, host::host_pool_new(0, 1024, 6));
        ASSERT_EQ(ZTSMultiInstall(&r, nullptr, 2, nullptr), 0);
        // The install with two extras gives three members, the same count the cases rely on.
        for (int32_t k = 0; k < 3; ++k) static_cast<ZTSMultiBlock*>(r.ops->multi)->members[k].ops = &spies;
        g_calls.clear();
        // A null reader is refused with kZtsNoReader and a reader without an allocator with
        // kZtsNoAllocator, and neither call reaches a member.
        EXPECT_EQ(r.ops->release(nullptr), kZtsNoReader);
        r.allocator = nullptr;
        EXPECT_EQ(r.ops->release(&r), kZtsNoAllocator);
        EXPECT_TRUE(g_calls.empty());
    });
}

}  // namespace
}  // namespace qor::readertest
