// The EVENTDS option: the data sets it registers (the open requests the
// kernel receives, in order), its words, the option text's release, and
// the comparison of statement locales with the KALMARKDSOPT locale.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "events/eventds.h"
#include "events/store.h"
#include "host/services.h"
#include "tests/events/statement_fixture.h"

namespace qor::events::test {
namespace {

// What the kernel received for one open, decoded from the request's bytes.
struct Opened {
    // Copied raw from the open block, so blank padding stays: the libref as 8 characters, the
    // member as 32.
    std::string libref;   // 8 characters
    int16_t member_length;
    std::string member;   // 32 characters
    int32_t mode;
    int64_t minus_one;
    int32_t one;
};

// The hooks receive no context pointer, so what they see lives in globals, which the fixture
// clears before each test.
std::vector<Opened> g_opened;
// The real services, saved before the hooks replace them, so each hook can forward to them.
ServiceFn g_real_open = nullptr;
int g_text_requests = 0;
int g_text_releases = 0;
ServiceFn g_real_get_text = nullptr;
ServiceFn g_real_free_text = nullptr;
// Scripted option answers: the next results of the request (empty: ask
// the kernel).
std::vector<int32_t> g_scripted;

// Records each request and then really opens the data set, so a name that cannot open still fails
// as it would without the hook.
int32_t recording_open(void** ds_out, void* block) {
    const auto* b = static_cast<const HostDsOpenBlock*>(block);
    g_opened.push_back({std::string(b->libref, 8), b->member_length, std::string(b->member, 32), b->mode,
                        b->minus_one, b->one});
    return reinterpret_cast<svc::host_ds_open::type*>(g_real_open)(ds_out, block);
}

// Its address marks the scripted empty text, so the release hook can keep it from the real
// release.
char g_empty[] = "";

// Counts every request. A scripted answer is taken from the front: a nonzero one is returned as
// the failure, and zero succeeds with empty text. Once the script is empty the real service
// answers.
int32_t counting_get_text(const char* name, int32_t name_length, int32_t a, int32_t b, int32_t max_length,
                          char** text_out, int32_t* length_out, int32_t c, void* ctx) {
    ++g_text_requests;
    if (!g_scripted.empty()) {
        const int32_t r = g_scripted.front();
        g_scripted.erase(g_scripted.begin());
        if (r != 0) return r;
        *text_out = g_empty;  // succeeds with no text
        *length_out = 0;
        return 0;
    }
    return reinterpret_cast<svc::host_opt_get_text::type*>(g_real_get_text)(name, name_length, a, b, max_length,
                                                                            text_out, length_out, c, ctx);
}

// Counts every release, the scripted empty text included, so requests and releases can be
// compared.
void counting_free_text(void* ctx, char* text) {
    ++g_text_releases;
    if (text != g_empty) reinterpret_cast<svc::host_opt_free_text::type*>(g_real_free_text)(ctx, text);
}

class Eventds : public StatementFixture {
protected:
    // The real services are read before the hooks are provided; read after, they would return the
    // hooks, and forwarding would call itself.
    Eventds() {
        g_opened.clear();
        g_scripted.clear();
        g_text_requests = g_text_releases = 0;
        g_real_open = s_.service(svc::host_ds_open::table, svc::host_ds_open::slot);
        g_real_get_text = s_.service(svc::host_opt_get_text::table, svc::host_opt_get_text::slot);
        g_real_free_text = s_.service(svc::host_opt_free_text::table, svc::host_opt_free_text::slot);
        s_.provide<svc::host_ds_open>(&recording_open);
        s_.provide<svc::host_opt_get_text>(&counting_get_text);
        s_.provide<svc::host_opt_free_text>(&counting_free_text);
        const std::string cols = R"([{"name": "_NAME_", "type": "character", "length": 32}])";
        write("hols", "_NAME_\nA\n", cols, "mylib");
        write("mine", "_NAME_\nB\n", cols);
        write("nodefaultsx", "_NAME_\nC\n", cols, "mylib");
        repo_ = zevt_repo_new(nullptr);
        // Clears what writing the data sets and making the repository recorded, so tests count
        // only their own calls.
        g_opened.clear();
        g_text_requests = g_text_releases = 0;
        s_.log().clear();
    }

    // Registers the option's data sets on a fresh repository.
    EventRepository* add(const std::string& option, int32_t* status = nullptr) {
        // DEFAULTS first, so the new repository's own pass over EVENTDS finds no data sets; only
        // then is the tested option set and are the counters cleared.
        EXPECT_EQ(s_.options().set("eventds", "DEFAULTS"), "");
        repo_ = zevt_repo_new(nullptr);  // registers EVENTDS too: none yet
        EXPECT_EQ(s_.options().set("eventds", option), "");
        g_opened.clear();
        g_text_requests = g_text_releases = 0;
        s_.log().clear();
        int32_t st = 0;
        // The status is filled only when the caller asks for it.
        EventRepository* r = zevt_eventds_add(repo_, nullptr, &st);
        if (status != nullptr) *status = st;
        return r;
    }

    // Walks the repository's input list, joining the 8-character padded libref to the member cut
    // to its length, for example "MYLIB   .HOLS".
    static std::vector<std::string> members(const EventRepository* r) {
        std::vector<std::string> out;
        for (const EventDataSetNode* n = r->inputs; n != nullptr; n = n->next)
            out.emplace_back(std::string(n->part.libref, 8) + "." +
                             std::string(n->part.member.text, static_cast<std::size_t>(n->part.member.length)));
        return out;
    }

    EventRepository* repo_ = nullptr;
};

TEST_F(Eventds, NamesAreRegisteredInOrderAndWordsSkipped) {
    int32_t status = -1;
    // NODEFAULTS sits between the names, yet it is no data set, so only two opens happen.
    EventRepository* r = add("(MYLIB.HOLS NODEFAULTS WORK.MINE)", &status);
    EXPECT_EQ(r, repo_);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(g_opened.size(), 2u);
    EXPECT_EQ(g_opened[0].libref, "MYLIB   ");
    EXPECT_EQ(g_opened[0].member, "HOLS" + std::string(28, ' '));
    EXPECT_EQ(g_opened[0].member_length, 4);
    EXPECT_EQ(g_opened[1].libref, "WORK    ");
    EXPECT_EQ(g_opened[1].member, "MINE" + std::string(28, ' '));
    for (const Opened& o : g_opened) {
        // Each open is expected to carry these same three values.
        EXPECT_EQ(o.mode, 0x4000001);
        EXPECT_EQ(o.minus_one, -1);
        EXPECT_EQ(o.one, 1);
    }
    EXPECT_EQ(members(r), (std::vector<std::string>{"MYLIB   .HOLS", "WORK    .MINE"}));
    // The option text is fetched once and released once.
    EXPECT_EQ(g_text_requests, 1);
    EXPECT_EQ(g_text_releases, 1);
    EXPECT_TRUE(s_.log().messages().empty());
}

TEST_F(Eventds, WordsAreWholeTokensInAnyCase) {
    // The word matches in any case, while a name keeps its case in the open request ("hols").
    add("(defaults mylib.hols NoDefaults)");
    ASSERT_EQ(g_opened.size(), 1u);
    EXPECT_EQ(g_opened[0].member.substr(0, 4), "hols");
    EXPECT_EQ(zevt_eventds_nodefaults(), 1);
    // NODEFAULTSX is a data set name, not the word.
    add("(MYLIB.NODEFAULTSX)");
    ASSERT_EQ(g_opened.size(), 1u);
    EXPECT_EQ(members(repo_), (std::vector<std::string>{"MYLIB   .NODEFAULTSX"}));
    EXPECT_EQ(zevt_eventds_nodefaults(), 0);
}

TEST_F(Eventds, ShapesOfTokens) {
    const struct {
        const char* option;
        const char* libref;
        const char* member;
        int16_t length;
    } cases[] = {
        {"(.)", "        ", "", 0},                  // blank libref and member
        {"(mine)", "        ", "mine", 4},           // no period: blank libref
        {"(x.y.z)", "x       ", "y.z", 3},           // split at the first period
        {"mylib.hols", "mylib   ", "hols", 4},       // a bare value: the kernel wraps it
        {"(  mylib.hols   )", "mylib   ", "hols", 4},
    };
    // Each add clears the recorded opens, so every case must give exactly one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        add(c.option);
        ASSERT_EQ(g_opened.size(), 1u);
        EXPECT_EQ(g_opened[0].libref, c.libref);
        // The expected member is blank-padded to 32 characters, while member_length counts only
        // the name.
        EXPECT_EQ(g_opened[0].member, std::string(c.member) + std::string(32 - std::string(c.member).size(), ' '));
        EXPECT_EQ(g_opened[0].member_length, c.length);
    }
}

TEST_F(Eventds, LongLibrefIsCutTo8WithAMessage) {
    // LONGLIBREF9 has 11 characters; the first 8 are kept, and message 208/176 is logged.
    add("(LONGLIBREF9.X)");
    ASSERT_EQ(g_opened.size(), 1u);
    EXPECT_EQ(g_opened[0].libref, "LONGLIBR");
    EXPECT_TRUE(has(208, 176));
}

TEST_F(Eventds, UnopenedNamesAreSkippedWithAWarningNamingThem) {
    // The unopenable name still reaches the open service, so two requests, but only HOLS is
    // registered.
    add("(mylib.nosuch mylib.hols)");
    EXPECT_EQ(g_opened.size(), 2u);
    EXPECT_EQ(members(repo_), (std::vector<std::string>{"MYLIB   .HOLS"}));
    bool named = false;
    // Only the last 883/320 message found decides the result, and it must be a warning naming the
    // data set as written.
    for (const auto& m : s_.log().messages())
        if (m.set == 883 && m.number == 320) named = m.severity == 'W' && m.text.find("mylib.nosuch") != std::string::npos;
    EXPECT_TRUE(named);
}

TEST_F(Eventds, EmptyOptionRegistersNothingAndReleasesTheText) {
    // Nothing is opened, yet the fetched text is still released.
    add("()");
    EXPECT_TRUE(g_opened.empty());
    EXPECT_EQ(repo_->inputs, nullptr);
    EXPECT_EQ(g_text_requests, g_text_releases);
    EXPECT_EQ(zevt_eventds_nodefaults(), 0);
}

TEST_F(Eventds, NoTextAtFirstIsRequestedOnceMore) {
    ASSERT_EQ(s_.options().set("eventds", "(mylib.hols)"), "");
    // The first request consumes the scripted 0; the retry finds the script empty and gets the
    // real option.
    g_scripted = {0};  // the first request yields no text
    g_text_requests = 0;
    zevt_eventds_add(repo_, nullptr, nullptr);
    EXPECT_EQ(g_text_requests, 2);
    EXPECT_EQ(members(repo_), (std::vector<std::string>{"MYLIB   .HOLS"}));
}

TEST_F(Eventds, UnreadableOption) {
    // Each call consumes one scripted answer, so the script is refilled before each one below.
    g_scripted = {-5};
    int32_t status = 0;
    // A failed read hands back the given repository unchanged and passes the failure out as the
    // status.
    EXPECT_EQ(zevt_eventds_add(repo_, nullptr, &status), repo_);
    EXPECT_EQ(status, -5);
    EXPECT_EQ(repo_->inputs, nullptr);
    g_scripted = {-5};
    EXPECT_EQ(zevt_eventds_nodefaults(), -1);
    g_scripted = {-5};
    EXPECT_EQ(zevt_eventds_token(nullptr, 0, 1, nullptr, nullptr), kTokenNoOption);
}

TEST_F(Eventds, WithoutRepositoryOneIsMade) {
    ASSERT_EQ(s_.options().set("eventds", "(mylib.hols)"), "");
    // With no repository one is made and linked to another, and both list the data set.
    EventRepository* r = zevt_eventds_add(nullptr, nullptr, nullptr);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->linked, nullptr);
    EXPECT_EQ(members(r), (std::vector<std::string>{"MYLIB   .HOLS"}));
    EXPECT_EQ(members(r->linked), (std::vector<std::string>{"MYLIB   .HOLS"}));
}

TEST_F(Eventds, TokenClassesAndPositions) {
    // Positions: index 0 is "(", "a.b" spans indexes 2 to 4, and its end comes back as 5, one past
    // its last character. NODEFAULTS then spans 7 to 17.
    const std::string text = "( a.b  NODEFAULTS defaults x)";
    const auto n = static_cast<int32_t>(text.size());
    struct Want {
        int32_t kind, start, end;
    };
    const std::vector<Want> want = {
        {kTokenName, 2, 5}, {kTokenNoDefaults, 7, 17}, {kTokenDefaults, 18, 26}, {kTokenName, 27, 28}};
    int32_t start = 0;
    for (const Want& w : want) {
        int32_t b = -1, e = -1;
        EXPECT_EQ(zevt_eventds_token(text.data(), n, start, &b, &e), w.kind);
        EXPECT_EQ(b, w.start);
        EXPECT_EQ(e, w.end);
        // Each search begins at the end of the token before it.
        start = e;
    }
    // After x only ")" is left, which yields no token.
    EXPECT_EQ(zevt_eventds_token(text.data(), n, start, nullptr, nullptr), kTokenNone);
    // The last character is never part of a token.
    EXPECT_EQ(zevt_eventds_token("(ab", 3, 0, nullptr, nullptr), kTokenName);
    EXPECT_EQ(zevt_eventds_token("(a", 2, 0, nullptr, nullptr), kTokenNone);
    EXPECT_EQ(zevt_eventds_nodefaults("(x NODEFAULTS)", 14), 1);
    EXPECT_EQ(zevt_eventds_nodefaults("(NODEFAULTSX)", 13), 0);
    // A length of 0 means no text is read, so the word is not found.
    EXPECT_EQ(zevt_eventds_nodefaults("NODEFAULTS", 0), 0);
}

// Locales ------------------------------------------------------------------

class Locale : public StatementFixture {
protected:
    // Without a repository locale the given flag stays 0. A given locale is blank-padded across
    // the whole field, and its length is set to the text's own.
    int32_t match(const std::string& value, const char* repo_locale, EventLocale* out = nullptr) {
        EventRepository r{};
        if (repo_locale != nullptr) {
            r.dsopt_locale_given = 1;
            r.dsopt_locale_length = static_cast<int16_t>(std::string(repo_locale).size());
            std::memset(r.dsopt_locale, ' ', sizeof r.dsopt_locale);
            std::memcpy(r.dsopt_locale, repo_locale, std::string(repo_locale).size());
        }
        OptionSlot slot{};
        slot.present = 1;
        slot.count = static_cast<int32_t>(value.size());
        slot.items = const_cast<char*>(value.data());
        return zevt_locale_match(&slot, out, &r);
    }
};

// "." gives dot whatever the repository holds. With no repository locale, or ".", a value counts
// as the same. The comparison is case-sensitive and needs the whole text, so "FR" and "fr_CA" are
// other.
TEST_F(Locale, Comparisons) {
    const struct {
        const char* value;
        const char* repo;
        int32_t want;
    } cases[] = {
        {".", "fr", kLocaleDot}, {"fr", "fr", kLocaleSame}, {"fr", "en", kLocaleOther}, {"fr", nullptr, kLocaleSame},
        {"fr", ".", kLocaleSame}, {"fr", "FR", kLocaleOther}, {"fr", "fr_CA", kLocaleOther}, {".", nullptr, kLocaleDot},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " against " + (c.repo ? c.repo : "none"));
        EXPECT_EQ(match(c.value, c.repo), c.want);
    }
    EXPECT_TRUE(s_.log().messages().empty());
}

TEST_F(Locale, AbsentSlot) {
    // A slot that is not present and a null slot both give absent, with no repository.
    OptionSlot slot{};
    EventLocale out{};
    EXPECT_EQ(zevt_locale_match(&slot, &out, nullptr), kLocaleAbsent);
    EXPECT_EQ(zevt_locale_match(nullptr, &out, nullptr), kLocaleAbsent);
}

TEST_F(Locale, LongValueIsCutTo32WithAMessage) {
    const std::string value = std::string(32, 'a') + "bbbbbbbb";  // 40 characters
    EventLocale out{};
    // The 40-character value is cut to 32 before the comparison, so it matches a repository locale
    // of 32 a's.
    EXPECT_EQ(match(value, std::string(32, 'a').c_str(), &out), kLocaleSame);
    EXPECT_EQ(out.length, 32);
    EXPECT_EQ(std::string(out.text, 32), std::string(32, 'a'));
    ASSERT_EQ(s_.log().messages().size(), 1u);
    const auto& m = s_.log().messages()[0];
    EXPECT_EQ(m.set, 208);
    EXPECT_EQ(m.number, 176);
    ASSERT_EQ(m.values.size(), 3u);
    // The message carries the option's name, the full value and the cut value, in that order.
    EXPECT_EQ(m.values[0].s, "locale");
    EXPECT_EQ(m.values[1].s, value);
    EXPECT_EQ(m.values[2].s, std::string(32, 'a'));
}

TEST_F(Locale, ShortValueIsBlankPadded) {
    EventLocale out{};
    match("de", nullptr, &out);
    EXPECT_EQ(out.length, 2);
    // The length stays 2, while the text is padded with 30 blanks to 32.
    EXPECT_EQ(std::string(out.text, 32), "de" + std::string(30, ' '));
}

}  // namespace
}  // namespace qor::events::test
