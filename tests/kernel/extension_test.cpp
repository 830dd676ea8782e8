// The kernel's side of the custom-interval protocol, driven through the
// services and objects alone: slots and anchors, converters, the loader and
// environment, and the extension instance with its reference-counted tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/extension.h"
#include "host/services.h"
#include "kernel/extension.h"
#include "kernel/options.h"
#include "kernel/session.h"

namespace qor::kernel {
namespace {

// Drives the kernel's custom-interval protocol only through host services and the objects' own
// function tables: slots and their destroy callbacks, anchors, text converters, the loader and
// environment, and an extension instance whose tables are reference counted and cached per kernel
// step. The fixture silences the log and exposes the run context, which is passed as void* to
// every service. The helpers make, add and ask build the environment, extension and instance,
// register entries, and query names. Tests force failures through custom_knobs and observe
// registrations, loads, references and leaks through custom_counters.
class ExtensionProtocol : public ::testing::Test {
protected:
    ExtensionProtocol() { s_.log().set_stream(nullptr); }
    void* context() { return s_.host()->run->context; }
    Session s_;
};

// Records every destroy-callback call along with its context and slot, and what the slot held at
// that moment; the members are static so a plain function pointer can reach them, and each test
// that uses them clears calls first.
struct Destroyed {
    static inline std::vector<std::pair<void*, int32_t>> calls;
    static inline void* seen_in_slot = nullptr;
    static void callback(void* ctx, int32_t slot) {
        calls.emplace_back(ctx, slot);
        // Reading the slot inside the callback is what lets the test prove the object is still
        // stored when the callback runs.
        seen_in_slot = slot_object(*Session::current(), slot);
    }
};

// Turns a routine into a callback handle bound to ctx, which host_slot_create then takes as the
// slot's destroy callback.
void* wrap(void* routine, void* ctx) {
    void* handle = nullptr;
    EXPECT_EQ(host::host_callback_wrap(routine, &handle, ctx, nullptr), 0);
    return handle;
}

TEST_F(ExtensionProtocol, SlotsHoldObjectsAndReleaseThroughTheirCallbackOnce) {
    Destroyed::calls.clear();
    int object = 7;
    int32_t slot = 0;
    ASSERT_EQ(host::host_slot_create(context(), &slot, &object, wrap(reinterpret_cast<void*>(&Destroyed::callback), context())), 0);
    // The module reads the pages directly.
    void** page = s_.host()->run->context->slot_pages[static_cast<uint32_t>(slot) >> 16];
    // A slot number splits into a page index in its high 16 bits and an entry in its low 16 bits;
    // for example, slot 0x00010003 is entry 3 of page 1.
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page[slot & 0xFFFF], &object);

    ASSERT_EQ(host::host_slot_release(context(), slot), 0);
    ASSERT_EQ(Destroyed::calls.size(), 1u);
    EXPECT_EQ(Destroyed::calls[0], std::make_pair(context(), slot));
    EXPECT_EQ(Destroyed::seen_in_slot, &object) << "the callback runs while the slot still holds the object";
    EXPECT_EQ(page[slot & 0xFFFF], nullptr) << "cleared after the callback";
    // An empty slot releases without a call, and takes a new object.
    EXPECT_EQ(host::host_slot_release(context(), slot), 0);
    EXPECT_EQ(Destroyed::calls.size(), 1u);
    // A released slot keeps its number and accepts a new object through host_slot_store.
    EXPECT_EQ(host::host_slot_store(context(), slot, &object), 0);
    EXPECT_NE(host::host_slot_store(context(), slot, &object), 0) << "a full slot refuses a second object";
    EXPECT_NE(host::host_slot_store(context(), slot + 1000, &object), 0) << "no such slot";
}

TEST_F(ExtensionProtocol, AnchorsAreOneNamespaceForBothKindsAndOutliveTheSlotRelease) {
    int32_t slot = 0, found = -1, unused = 0;
    // No anchor is registered yet; unused is an output the test never checks.
    EXPECT_EQ(host::host_anchor_find(context(), kAnchorFind, kCustomAnchor, kCustomAnchorLength, &found, &unused),
              kStatusNoAnchor);
    int object = 1;
    // This slot has no destroy callback, so releasing it later calls nothing.
    ASSERT_EQ(host::host_slot_create(context(), &slot, &object, nullptr), 0);
    ASSERT_EQ(host::host_anchor_register(context(), kAnchorRegister, kCustomAnchor, kCustomAnchorLength, slot), 0);
    // A second registration of the same name fails even when it names the same slot.
    EXPECT_NE(host::host_anchor_register(context(), kAnchorRegister, kCustomAnchor, kCustomAnchorLength, slot), 0);
    ASSERT_EQ(host::host_anchor_find(context(), kAnchorFind, kCustomAnchor, kCustomAnchorLength, &found, &unused), 0);
    EXPECT_EQ(found, slot);
    EXPECT_EQ(host::host_anchor_find(context(), kAnchorFind, "_zqzecintc_", 11, &found, &unused), kStatusNoAnchor)
        << "names are case-sensitive";
    // Releasing the slot leaves the anchor in place, still mapping the name to the same slot
    // number.
    ASSERT_EQ(host::host_slot_release(context(), slot), 0);
    found = -1;
    EXPECT_EQ(host::host_anchor_find(context(), kAnchorFind, kCustomAnchor, kCustomAnchorLength, &found, &unused), 0);
    EXPECT_EQ(found, slot);
}

// Two callbacks are expected in total: sa's from its explicit release, and sb's when the Session
// is destroyed with sb still full.
TEST(ExtensionSession, TheSessionEndReleasesEveryFullSlot) {
    Destroyed::calls.clear();
    int a = 1, b = 2;
    {
        Session s;
        s.log().set_stream(nullptr);
        void* ctx = s.host()->run->context;
        int32_t sa = 0, sb = 0;
        ASSERT_EQ(host::host_slot_create(ctx, &sa, &a, wrap(reinterpret_cast<void*>(&Destroyed::callback), ctx)), 0);
        ASSERT_EQ(host::host_slot_create(ctx, &sb, &b, wrap(reinterpret_cast<void*>(&Destroyed::callback), ctx)), 0);
        ASSERT_EQ(host::host_slot_release(ctx, sa), 0);
    }
    EXPECT_EQ(Destroyed::calls.size(), 2u) << "the released slot is not destroyed twice";
}

// ---------------------------------------------------------------------------

TextConverter* converter(Session& s, std::size_t offset) {
    // Reads the converter pointer stored at a byte offset in the converter table; memcpy does this
    // without assuming the offset is aligned for a pointer.
    TextConverter* c = nullptr;
    std::memcpy(&c, static_cast<uint8_t*>(s.host()->text_converters) + offset, sizeof c);
    return c;
}

TEST_F(ExtensionProtocol, ConvertersRoundTripAndRefuseWhatDoesNotFit) {
    TextConverter* to = converter(s_, kConverterTo16);
    TextConverter* from = converter(s_, kConverterFrom16);
    const std::string text = "Fiscal \xC3\x89t\xC3\xA9";  // "Fiscal Été"
    char16_t wide[16]{};
    int64_t written = -1;
    // Sizes are given in bytes: wide is 32 bytes for 16 units, and "Fiscal Été" has 10 characters,
    // so written comes back as 20 and divides by 2 to give 10 units.
    ASSERT_EQ(to->convert(to, text.data(), static_cast<int64_t>(text.size()), wide, sizeof wide, &written, 0), 0);
    EXPECT_EQ(std::u16string(wide, static_cast<std::size_t>(written / 2)), u"Fiscal \u00C9t\u00E9");
    char back[32]{};
    // written serves first as the input length of 20 bytes, then is overwritten with the 12 bytes
    // of UTF-8 produced.
    ASSERT_EQ(from->convert(from, wide, written, back, sizeof back, &written, 0), 0);
    EXPECT_EQ(std::string(back, static_cast<std::size_t>(written)), text);

    // A libref of 9 characters does not fit the 16-byte destination.
    char16_t small[8];
    std::fill(std::begin(small), std::end(small), u'#');
    // Nine characters need 18 bytes, but the destination holds only 16, so the call must fail, set
    // written to 0 and leave the buffer untouched.
    EXPECT_NE(to->convert(to, "ABCDEFGHI", 9, small, sizeof small, &written, 0), 0);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(small[0], u'#') << "nothing written";
    // The byte 0xC3 begins a two-byte sequence whose second byte is missing.
    EXPECT_NE(to->convert(to, "\xC3", 1, small, sizeof small, &written, 0), 0) << "a cut sequence";
}

// ---------------------------------------------------------------------------

struct Objects {
    ExtEnvironment* env = nullptr;
    Extension* ext = nullptr;
    ExtInstance* inst = nullptr;
    // Releases in reverse order of creation; members left null by a failed setup are skipped.
    ~Objects() {
        if (inst != nullptr) inst->release(inst);
        if (ext != nullptr) ext->release(ext);
        if (env != nullptr) env->release(env);
    }
};

// Returns error_query's own failure code if it has one, otherwise the status stored in the
// environment.
int32_t error_of(ExtEnvironment* env) {
    int32_t st = 0;
    const int32_t r = env->error_query(env, &st);
    return r != 0 ? r : st;
}

// Its ASSERTs end only this helper and not the calling test, so a failure leaves the later members
// null for Objects to skip.
void make(Session& s, Objects& o) {
    o.env = static_cast<ExtEnvironment*>(host::host_ext_env_new(nullptr, 0));
    ASSERT_NE(o.env, nullptr);
    EXPECT_EQ(o.env->validity, kEnvValid);
    auto* loader = static_cast<ExtLoader*>(s.host()->extension_loader);
    o.ext = loader->load(loader, kCustomExtensionName, kCustomExtensionUnits, o.env);
    ASSERT_NE(o.ext, nullptr);
    o.inst = o.ext->ops->create_instance(o.ext, o.env);
    ASSERT_NE(o.inst, nullptr);
}

// An empty libref is passed as a null pointer with zero units; the other strings are passed as
// pointers into these by-value copies.
void add(ExtInstance* inst, std::u16string name, std::u16string libref, std::u16string member) {
    CustomIntervalRegistration r{};
    r.name = name.data();
    r.name_units = static_cast<int32_t>(name.size());
    r.libref = libref.empty() ? nullptr : libref.data();
    r.libref_units = static_cast<int32_t>(libref.size());
    r.member = member.data();
    r.member_units = static_cast<int32_t>(member.size());
    ASSERT_EQ(inst->ops->register_entry(inst, &r), 0);
}

struct Answer {
    int32_t rc;
    CustomIntervalQuery q;
    std::u16string libref, member;
};

// The libref and member buffers are static and shared by every call, so the strings are copied
// into the Answer before returning. selector starts at -1 so an unwritten value shows up, and
// negative unit counts are clamped to 0.
Answer ask(ExtInstance* inst, std::u16string name, int32_t m, int32_t s) {
    Answer a{};
    static char16_t lib[kLibrefUnits], mem[kMemberUnits];
    a.q.selector = -1;
    a.q.libref = lib;
    a.q.member = mem;
    int32_t o1 = 0, o2 = 0;
    a.rc = inst->ops->query(inst, name.data(), static_cast<int32_t>(name.size()), m, s, &a.q, &o1, &o2);
    a.libref.assign(lib, static_cast<std::size_t>(std::max(a.q.libref_units, 0)));
    a.member.assign(mem, static_cast<std::size_t>(std::max(a.q.member_units, 0)));
    return a;
}

TEST_F(ExtensionProtocol, TheLoaderKnowsOnlyItsExtensionAndTheEnvironmentTellsWhy) {
    Objects o;
    o.env = static_cast<ExtEnvironment*>(host::host_ext_env_new(nullptr, 0));
    auto* loader = static_cast<ExtLoader*>(s_.host()->extension_loader);
    // An unknown extension name gives a null extension and leaves a negative error in the
    // environment.
    EXPECT_EQ(loader->load(loader, u"qzecintx", 8, o.env), nullptr);
    EXPECT_LT(error_of(o.env), 0);
    // The knob makes create_instance fail, and its -77 must be the code the environment reports.
    custom_knobs(s_).fail_create = -77;
    o.ext = loader->load(loader, kCustomExtensionName, kCustomExtensionUnits, o.env);
    ASSERT_NE(o.ext, nullptr);
    EXPECT_EQ(o.ext->ops->create_instance(o.ext, o.env), nullptr);
    EXPECT_EQ(error_of(o.env), -77);
}

TEST_F(ExtensionProtocol, QueriesResolveNamesByTheSameRuleAsTheModules) {
    Objects o;
    make(s_, o);
    add(o.inst, u"MYINT", u"LIB", u"DS1");
    add(o.inst, u"HOLS", u"", u"H");
    add(o.inst, u"HOLS2", u"", u"H2");
    // The duplicate still counts as a fourth registration, even though queries keep returning DS1.
    add(o.inst, u"MYINT", u"LIB", u"SECOND");  // a duplicate: the first wins
    EXPECT_EQ(custom_counters(s_).registrations, 4);

    // lookup matches the whole name regardless of case, so "hols" matches but the prefix "HOL"
    // does not.
    alignas(8) uint8_t block[48]{};
    EXPECT_EQ(o.inst->ops->lookup(o.inst, u"hols", 4, block), 0) << "the user's spelling";
    EXPECT_NE(o.inst->ops->lookup(o.inst, u"HOL", 3, block), 0);

    struct Case {
        std::u16string name;
        int32_t m, s;
        int32_t selector;
        std::u16string member;
    };
    // A name may end in a multiplier and a .shift. "MYINT3.2" matches with m=3 and s=1 but gives
    // selector 0 with s=0, and "MYINT03" equals 3. "HOLS2" matches its own entry, while "HOLS3"
    // falls back to HOLS with multiplier 3.
    const Case cases[] = {
        {u"MYINT", 1, 0, 1, u"DS1"},     {u"myint3", 3, 0, 1, u"DS1"},   {u"MYINT3.2", 3, 1, 1, u"DS1"},
        {u"MYINT.1", 1, 0, 1, u"DS1"},   {u"MYINT3.", 3, 0, 1, u"DS1"},  {u"MYINT03", 3, 0, 1, u"DS1"},
        {u"MYINT3.02", 3, 1, 1, u"DS1"}, {u"MYINT3.2", 3, 0, 0, u""},    {u"MYINTX", 1, 0, 0, u""},
        {u"HOLS2", 1, 0, 1, u"H2"},      {u"HOLS2", 2, 0, 1, u"H2"},     {u"HOLS3", 3, 0, 1, u"H"},
    };
    for (const Case& c : cases) {
        const Answer a = ask(o.inst, c.name, c.m, c.s);
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
        EXPECT_EQ(a.rc, 0);
        EXPECT_EQ(a.q.selector, c.selector);
        EXPECT_EQ(a.member, c.member);
    }
    EXPECT_EQ(ask(o.inst, u"MYINT", 1, 0).libref, u"LIB");
    // HOLS was registered with a null libref, so its answer reports zero libref units.
    EXPECT_EQ(ask(o.inst, u"HOLS", 1, 0).q.libref_units, 0);

    // With no_tables set, a name that would match reports selector 0; with fail_query set, the
    // knob's code becomes the return value.
    custom_knobs(s_).no_tables = true;
    EXPECT_EQ(ask(o.inst, u"MYINT", 1, 0).q.selector, 0);
    custom_knobs(s_).no_tables = false;
    custom_knobs(s_).fail_query = -5;
    EXPECT_EQ(ask(o.inst, u"MYINT", 1, 0).rc, -5);
}

// A row reader standing in for the module's: rows 1, 11, 21 with END.
int32_t three_rows(CustomIntervalReadContext*, const CustomIntervalLoadParams* p, CustomIntervalTable* t) {
    // Begin and end values for the three rows the reader can supply.
    const double b[] = {1, 11, 21}, e[] = {5, 15, 25};
    // Stores at most p->rows rows, and writes end values only when the table has an end array.
    const int32_t n = std::min(p->rows, 3);
    for (int32_t i = 0; i < n; ++i) {
        t->begin[i] = b[i];
        if (t->end != nullptr) t->end[i] = e[i];
    }
    t->rows = n;
    return 0;
}

// Sets the context status to -9 and reports a read failure, so load returns 1 and the environment
// carries -9.
int32_t failing_rows(CustomIntervalReadContext* ctx, const CustomIntervalLoadParams*, CustomIntervalTable*) {
    ctx->status = -9;
    return kStatusRowReadFailed;
}

TEST_F(ExtensionProtocol, TablesAreCountedHeldAndCachedUntilTheStepEnds) {
    Objects o;
    make(s_, o);
    add(o.inst, u"T2", u"", u"T2DATA");
    // run_kernel_step brackets the lambda, and tables loaded inside it stay cached until it
    // returns.
    s_.run_kernel_step("TEST", [&] {
        Answer a = ask(o.inst, u"T2", 1, 0);
        ASSERT_EQ(a.q.selector, 1);
        CustomIntervalTable* t = nullptr;
        // get_table succeeds even before a load, handing back a null table.
        ASSERT_EQ(o.inst->ops->get_table(o.inst, a.q.handle, a.q.selector, &t), 0);
        EXPECT_EQ(t, nullptr) << "not loaded yet";

        CustomIntervalLoadParams p{};
        p.flags = kCustomHasEnd;
        p.rows = 5;  // an upper bound; the reader stores 3
        CustomIntervalReadContext ctx{};
        ASSERT_EQ(o.inst->ops->load(o.inst, &p, &failing_rows, &ctx, o.env), 1);
        EXPECT_EQ(error_of(o.env), -9) << "the reader's status";
        ASSERT_EQ(o.inst->ops->load(o.inst, &p, &three_rows, &ctx, o.env), 0);
        ASSERT_EQ(o.inst->ops->get_table(o.inst, a.q.handle, a.q.selector, &t), 0);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->rows, 3);
        EXPECT_EQ(t->end[2], 25);
        EXPECT_EQ(t->season, nullptr);

        // A nested hold: the inner release must not free the table.
        CustomIntervalTable* inner = nullptr;
        ASSERT_EQ(o.inst->ops->get_table(o.inst, a.q.handle, a.q.selector, &inner), 0);
        EXPECT_EQ(inner, t);
        // Both t and inner hold the same table, which gives two references.
        EXPECT_EQ(custom_counters(s_).references, 2);
        EXPECT_EQ(inner->release(inner), 0);
        EXPECT_EQ(t->begin[1], 11);
        // After both releases no references remain, yet the table stays cached for the rest of the
        // step.
        EXPECT_EQ(t->release(t), 0);
        EXPECT_EQ(custom_counters(s_).references, 0);
        // Cached: the next operation of the step gets it without a load.
        ASSERT_EQ(o.inst->ops->get_table(o.inst, a.q.handle, a.q.selector, &t), 0);
        ASSERT_NE(t, nullptr);
        t->release(t);
    });
    // Three get_table calls produced only one load, the rest came from the cache, and nothing was
    // left held.
    EXPECT_EQ(custom_counters(s_).loads, 1);
    EXPECT_EQ(custom_counters(s_).leaked, 0);
    // The step ended: the cache is gone.
    Answer a = ask(o.inst, u"T2", 1, 0);
    // A non-null preset proves get_table itself writes the null.
    CustomIntervalTable* t = reinterpret_cast<CustomIntervalTable*>(1);
    ASSERT_EQ(o.inst->ops->get_table(o.inst, a.q.handle, a.q.selector, &t), 0);
    EXPECT_EQ(t, nullptr);
}

TEST_F(ExtensionProtocol, AReferenceHeldAtTheStepEndIsCountedAsALeak) {
    Objects o;
    make(s_, o);
    add(o.inst, u"T2", u"", u"T2DATA");
    CustomIntervalTable* kept = nullptr;
    s_.run_kernel_step("TEST", [&] {
        Answer a = ask(o.inst, u"T2", 1, 0);
        CustomIntervalLoadParams p{};
        // p.flags is left zero here, unlike the previous test.
        p.rows = 3;
        CustomIntervalReadContext ctx{};
        ASSERT_EQ(o.inst->ops->load(o.inst, &p, &three_rows, &ctx, o.env), 0);
        // kept is deliberately not released before the step ends.
        ASSERT_EQ(o.inst->ops->get_table(o.inst, a.q.handle, a.q.selector, &kept), 0);
    });
    EXPECT_EQ(custom_counters(s_).leaked, 1);
    bool told = false;
    // The leak report is looked for as a log message with these set and number values.
    for (const auto& m : s_.log().messages()) told |= m.set == 9000 && m.number == 8;
    EXPECT_TRUE(told) << "a leak at the step end is an internal error in the log";
    // Releasing the instance orphans the held table; its last release frees it.
    o.inst->release(o.inst);
    o.inst = nullptr;
    // The orphaned table's rows can still be read after the instance is gone.
    EXPECT_EQ(kept->begin[0], 1);
    EXPECT_EQ(kept->release(kept), 0);
    EXPECT_EQ(custom_counters(s_).references, 0);
}

TEST(ExtensionOption, IntervaldsValuesAreCheckedWhenSet) {
    const std::pair<const char*, bool> cases[] = {
        {"(FISCAL=mylib.fiscal)", true},
        {"(A=LIB.DS1 B=DS2)", true},
        {"(A=WORK.X, B=Y)", true},
        {"", true},
        {"(A)", false},
        {"(A=)", false},
        {"(A=LONGLIBRARY.X)", false},
        {"(A=L.M23456789012345678901234567890123)", false},
    };
    // check returns an empty string when it accepts a value, otherwise the reason.
    for (const auto& [value, ok] : cases) EXPECT_EQ(Options::check("INTERVALDS", value).empty(), ok) << value;
    // Builds 21 entries, I0=D0 through I20=D20, one more than the limit named in the reason.
    std::string many = "(";
    for (int i = 0; i < 21; ++i) {
        const std::string k = std::to_string(i);
        many.append("I").append(k).append("=D").append(k).append(" ");
    }
    EXPECT_NE(Options::check("INTERVALDS", many + ")").find("at most 20"), std::string::npos);
}

// Each entry's data set is a data set name, and the reason says which
// entry is wrong and how.
TEST(ExtensionOption, IntervaldsEntriesAreDataSetNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"(CAL=x.y.z)", "entry CAL=X.Y.Z: x.y.z is not a data set name"},
        {"(CAL=9abc)", "entry CAL=9ABC: 9abc is not a data set name"},
        {"(CAL=a-b)", "entry CAL=A-B: a-b is not a data set name"},
        {"(CAL=../outside/secret)", "../outside/secret is not a data set name"},
        {"(CAL=lib.9x)", "lib.9x is not a data set name"},
        {"(=x)", "entry \"=x\" has no interval name before its ="},
        {"(A=b.c, =x)", "entry \"=x\" has no interval name before its ="},
        {"(CAL = lib.x)", ""},
        {"(CAL=_lib.x_1)", ""},
    };
    // Reasons show the entry upper-cased but the data set name as written. Spaces around = and
    // names starting with an underscore are accepted.
    for (const auto& [value, why] : cases) {
        const std::string got = Options::check("INTERVALDS", value);
        // An empty expected reason means the value must be accepted.
        if (*why == '\0') EXPECT_EQ(got, "") << value;
        else EXPECT_NE(got.find(why), std::string::npos) << value << ": " << got;
    }
}

// A DEBUG word that names no trace is a warning naming it; the traces are
// found anywhere in the value, as the procedures look for them.
TEST(ExtensionOption, UnknownDebugWordsAreNamed) {
    // check accepts unknown DEBUG words, and unused_words reports them upper-cased; the option
    // name is matched regardless of case and quotes are stripped. Words such as AXIS inside the
    // value, and LOCALE, produce no report.
    EXPECT_EQ(Options::check("DEBUG", "XYZ"), "");
    EXPECT_NE(Options::unused_words("DEBUG", "XYZ").find("DEBUG= holds XYZ,"), std::string::npos);
    EXPECT_NE(Options::unused_words("debug", "\"defs xyz, qq\"").find("holds XYZ, QQ,"), std::string::npos);
    EXPECT_EQ(Options::unused_words("DEBUG", "\"defs axis\""), "");
    EXPECT_EQ(Options::unused_words("DEBUG", "(SYN SEM)"), "");
    EXPECT_EQ(Options::unused_words("LOCALE", "xyz"), "");
}

}  // namespace
}  // namespace qor::kernel

namespace qor::kernel {
namespace {

// The row reader of custom intervals stops only on a nonzero status: a read
// that produced no record must not pass as a good one.
TEST(ExtensionRecords, AReadWithoutARecordIsTheEndOfTheData) {
    Session s;
    s.log().set_stream(nullptr);
    HostReadRequest request{};
    // A zeroed request with nothing read must give a positive status, which ends the reader's
    // loop.
    EXPECT_GT(host::host_rec_status(&request, 0, 1), 0);
}

}  // namespace
}  // namespace qor::kernel
