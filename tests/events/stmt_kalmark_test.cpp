// The KALMARK statement handler: the locale option, the locale filter of
// KALMARK statements, the store kind and the data statements' outputs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "events/registered.h"
#include "events/stmt_kalmark.h"
#include "tests/events/statement_fixture.h"

namespace qor::events::test {
namespace {

using KalmarkHandler = Statements;

// The store keeps the option's locale as a byte buffer plus a length, so exactly that many bytes
// are read.
std::string dsopt_locale(const EventRepository& r) {
    return std::string(r.dsopt_locale, static_cast<std::size_t>(r.dsopt_locale_length));
}

TEST_F(KalmarkHandler, TheLastNonEmptyLocaleAndTheLastOnlyWin) {
    // The empty LOCALE='' does not replace fr. The (ONLY) flag is still taken from the last
    // statement, which has none, so only ends as 0.
    kalmarks("KALMARKDSOPT LOCALE=(ONLY) fr;\nKALMARKDSOPT LOCALE='';");
    EXPECT_EQ(repo_.dsopt_locale_given, 1);
    EXPECT_EQ(dsopt_locale(repo_), "fr");
    EXPECT_EQ(repo_.dsopt_locale_only, 0);

    // Only repo_ is cleared here, because kalmarks() does not use kalmark_repo_.
    std::memset(static_cast<void*>(&repo_), 0, sizeof repo_);
    kalmarks("KALMARKDSOPT LOCALE=en;\nKALMARKDSOPT LOCALE=(ONLY) de;");
    EXPECT_EQ(dsopt_locale(repo_), "de");
    EXPECT_EQ(repo_.dsopt_locale_only, 1);
}

TEST_F(KalmarkHandler, TheLocaleOptionFiltersStatementsWrittenBeforeIt) {
    // The option comes last yet filters every statement before it. A and E (LOCALE=en) are
    // dropped. C (no locale) and D (LOCALE='.') are kept along with the fr statements.
    kalmarks(
        "KALMARKDEF A = 1 / LOCALE=en;\n"
        "KALMARKDEF B = 2 / LOCALE=fr;\n"
        "KALMARKDEF C = 3;\n"
        "KALMARKDEF D = 4 / LOCALE='.';\n"
        "KALMARKKEY E = EASTER / LOCALE=en;\n"
        "KALMARKKEY F = EASTER / LOCALE=fr;\n"
        "KALMARKDSOPT LOCALE=fr;");
    EXPECT_EQ(names(), (std::vector<std::string>{"B", "C", "D", "F"}));
    EXPECT_TRUE(messages().empty());
}

TEST_F(KalmarkHandler, ALongLocaleOptionIsCutSoItCanMatch) {
    const std::string locale(40, 'q');
    kalmarks("KALMARKDSOPT LOCALE=" + locale + ";\nKALMARKDEF A = 1 / LOCALE=" + locale + ";");
    // The 40-character locale is cut to 32 characters, so the definition's locale, cut the same
    // way, still matches it.
    EXPECT_EQ(repo_.dsopt_locale_length, 32);
    EXPECT_EQ(dsopt_locale(repo_), locale.substr(0, 32));
    EXPECT_EQ(names(), (std::vector<std::string>{"A"}));
    // Once for the option and once for the statement (when it is matched;
    // the definition takes the cut value without a second message).
    const std::string cut = "208,176: locale " + locale + " " + locale.substr(0, 32);
    // Both messages are identical, giving the full 40-character value and its 32-character cut.
    EXPECT_EQ(messages(), (std::vector<std::string>{cut, cut}));
}

TEST_F(KalmarkHandler, KalmarkStatementsComeBeforeEventStatements) {
    // The EVENTKEY names a KALMARK written after it.
    kalmarks("EVENTKEY E = K;\nKALMARKDEF K = '01JAN2021'D;");
    // The KALMARKDEF comes first in the list even though it was written after the EVENTKEY. E's
    // class is KALMARK because it names K.
    EXPECT_EQ(names(), (std::vector<std::string>{"K", "E"}));
    EXPECT_EQ(def("E")->cls, kClassKalmark);
    EXPECT_EQ(repo_.kind, kRepoKindKalmark);
}

TEST_F(KalmarkHandler, TheStoreBecomesKalmarkKind) {
    // This step is only parsed, with no handler run yet, so the store is still of kind 0.
    ASSERT_EQ(parse("VELDRANIX;\nKALMARKDATA;", false), 0);
    EXPECT_EQ(kalmark_repo_.kind, 0);
    // Given a store, the handler returns that same store, now of KALMARK kind.
    EventRepository* r = zevt_stmt_kalmark(&kalmark_repo_, nullptr);
    EXPECT_EQ(r, &kalmark_repo_);
    EXPECT_EQ(kalmark_repo_.kind, kRepoKindKalmark);
    // Given no store, the handler makes a new one of KALMARK kind.
    EventRepository* made = zevt_stmt_kalmark(nullptr, nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->kind, kRepoKindKalmark);
}

TEST_F(KalmarkHandler, OutputStatements) {
    kalmarks(
        "KALMARKDATA OUT=work.kdefs LIST NODEFAULTS;\n"
        "KALMARKCALENDAR OUT=work.cal SUMMARY=total;\n"
        "KALMARKLIST OUT=work.list;\n"
        "KALMARKPERIODS;\n"
        "KALMARKPERIODS OUT=work.periods;");
    ASSERT_NE(repo_.defs_out, nullptr);
    EXPECT_EQ(repo_.defs_out->list, 1);
    // NODEFAULTS clears include_predefined and LIST sets list.
    EXPECT_EQ(repo_.defs_out->include_predefined, 0);
    EXPECT_EQ(repo_.defs_out->kalmark_mode, kKalmarkMode);
    // Both dummy statements, in order, the calendar with its summary.
    ASSERT_NE(repo_.dummy_out, nullptr);
    EXPECT_EQ(repo_.dummy_out->summary_wanted, 1);
    EXPECT_EQ(std::string(repo_.dummy_out->summary_name, 5), "total");
    ASSERT_NE(repo_.dummy_out->next, nullptr);
    // The second dummy record, from KALMARKLIST, has no summary, and nothing follows it.
    EXPECT_EQ(repo_.dummy_out->next->summary_wanted, 0);
    EXPECT_EQ(repo_.dummy_out->next->next, nullptr);
    EXPECT_EQ(repo_.dummy_requested, 1);
    ASSERT_NE(repo_.periods_out, nullptr);
    // Only the KALMARKPERIODS statement with OUT= registers a periods output, so the list holds
    // one record.
    EXPECT_EQ(repo_.periods_out->next, nullptr);
    EXPECT_EQ(repo_.periods_wanted, 1);
}

TEST_F(KalmarkHandler, PeriodsWithoutOutputChangeNothing) {
    // KALMARKPERIODS without OUT= registers nothing and does not set periods_wanted.
    kalmarks("KALMARKPERIODS;");
    EXPECT_EQ(repo_.periods_out, nullptr);
    EXPECT_EQ(repo_.periods_wanted, 0);
}

}  // namespace
}  // namespace qor::events::test
