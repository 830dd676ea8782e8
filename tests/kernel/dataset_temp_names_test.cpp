// The names of a writer's temporary files: what is made is read back as
// made, both forms are told apart from every name no writer makes, and no
// two processes draw one name, also where they start from one state.
#include "kernel/dataset/temp_names.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "kernel/platform.h"

namespace qor::kernel::dataset::temp_names {
namespace {

TEST(TempNames, ANameMadeIsReadBackAsMade) {
    const std::string made = make("Sales_2.csv");
    Parsed p;
    ASSERT_TRUE(parse(made, p)) << made;
    EXPECT_TRUE(p.held);
    EXPECT_EQ(p.pid, platform::process_id());
    EXPECT_EQ(p.csv, "Sales_2.csv");
    EXPECT_EQ(p.temp, made);
    EXPECT_EQ(p.ending, "");
    EXPECT_TRUE(is_temp_of(made, "Sales_2.csv"));
    EXPECT_FALSE(is_temp_of(made, "sales_2.csv"));
    for (std::string_view ending : {kSidecar, kBackup, kJournal}) {
        ASSERT_TRUE(parse(made + std::string(ending), p)) << ending;
        EXPECT_EQ(p.temp, made);
        EXPECT_EQ(p.ending, ending);
        EXPECT_FALSE(is_temp_of(made + std::string(ending), "Sales_2.csv"));
    }
}

TEST(TempNames, BothFormsAreToldFromEveryOtherName) {
    struct Case {
        const char* name;
        bool writers;
        bool held;
        int64_t pid;
        const char* ending;
    };
    const Case cases[] = {
        {".x.csv.tmp.12-0123456789abcdef", true, true, 12, ""},
        {".x.csv.tmp.12-0123456789abcdef.schema.old", true, true, 12, ".schema.old"},
        {".x.csv.tmp.12.3", true, false, 12, ""},
        {".x.csv.tmp.12.3.journal", true, false, 12, ".journal"},
        {".x.csv.tmp.99999999999999999999.1", false, false, 0, ""},            // 20 digits
        {".x.csv.tmp.9999999999999999999.1", true, false, INT64_MAX, ""},      // 19 digits, beyond the range
        {".x.csv.tmp.12-0123456789ABCDEF", false, false, 0, ""},               // upper-case digits
        {".x.csv.tmp.12-0123456789abcde", false, false, 0, ""},                // 15 digits
        {".x.csv.tmp.12-0123456789abcdef0", false, false, 0, ""},              // 17 digits
        {".x.csv.tmp.12-0123456789abcdef.bak", false, false, 0, ""},
        {".x.csv.tmp.12", false, false, 0, ""},
        {".x.csv.tmp.-0123456789abcdef", false, false, 0, ""},
        {".x.csv.tmp.ab.1", false, false, 0, ""},
        {"x.csv.tmp.12.1", false, false, 0, ""},
        {".x.y.csv.tmp.12.1", false, false, 0, ""},
        {"..csv.tmp.12.1", false, false, 0, ""},
        {".x.csv.commit", false, false, 0, ""},
    };
    for (const Case& c : cases) {
        Parsed p;
        ASSERT_EQ(parse(c.name, p), c.writers) << c.name;
        if (!c.writers) continue;
        EXPECT_EQ(p.held, c.held) << c.name;
        EXPECT_EQ(p.pid, c.pid) << c.name;
        EXPECT_EQ(p.ending, c.ending) << c.name;
        EXPECT_EQ(p.csv, "x.csv") << c.name;
    }
}

// Two processes forked from one state (as processes of one id are, where
// ids are reused) draw different names.
TEST(TempNames, ProcessesFromOneStateDrawDifferentNames) {
    const auto token_of = [](const std::string& name) { return name.substr(name.size() - 16); };
    std::string tokens[2];
    for (std::string& token : tokens) {
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            const std::string t = token_of(make("x.csv"));
            ::_exit(::write(out[1], t.data(), t.size()) == static_cast<ssize_t>(t.size()) ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        token.resize(16);
        EXPECT_EQ(::read(out[0], token.data(), token.size()), 16);
        ::close(out[0]);
        ::close(out[1]);
    }
    EXPECT_NE(tokens[0], tokens[1]);
    EXPECT_NE(token_of(make("x.csv")), token_of(make("x.csv")));
}

}  // namespace
}  // namespace qor::kernel::dataset::temp_names
