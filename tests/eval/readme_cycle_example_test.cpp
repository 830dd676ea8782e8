// The README's example of definitions on a cycle runs as printed, as one
// step, and gives the values the README tells: the program is taken from
// the README itself (the statement reference's example that holds the
// cycle), run on the shipped data, and its output compared with the days
// the README works out by hand.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/programs.h"
#include "tests/support/support.h"

namespace qor::eval::testing {
namespace {

namespace fs = std::filesystem;

// Runs of blanks and line breaks as one blank.
std::string squeezed(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const bool blank = c == ' ' || c == '\n' || c == '\t';
        if (blank && (out.empty() || out.back() == ' ')) continue;
        out += blank ? ' ' : c;
    }
    return out;
}

TEST(ReadmeCycleExample, RunsAsPrintedAndGivesTheValuesTheReadmeTells) {
    std::ifstream in(fs::path(QOR_SOURCE_DIR) / "README.md");
    ASSERT_TRUE(in.good());
    std::stringstream whole;
    whole << in.rdbuf();
    const std::string readme = whole.str();
    // The ```qor blocks; the one that defines the cycle.
    std::string block;
    for (std::size_t at = readme.find("```qor\n"); at != std::string::npos; at = readme.find("```qor\n", at + 1)) {
        const std::size_t begin = at + 7, end = readme.find("```\n", begin);
        ASSERT_NE(end, std::string::npos);
        const std::string body = readme.substr(begin, end - begin);
        if (body.find("KALMARKDEF c = b a;") != std::string::npos) block = body;
    }
    ASSERT_FALSE(block.empty()) << "no runnable example of definitions on a cycle in the README";
    // The text of the Statements section shows the same definitions.
    const std::size_t statements = readme.find("\n## Statements\n");
    const std::size_t reference = readme.find("\n## Statement reference\n");
    ASSERT_NE(statements, std::string::npos);
    ASSERT_NE(reference, std::string::npos);
    const std::string told = squeezed(readme.substr(statements, reference - statements));
    std::istringstream lines(block);
    for (std::string line; std::getline(lines, line);)
        if (line.find("DEF ") != std::string::npos) {
            const std::string statement = squeezed(line);
            EXPECT_NE(told.find(statement), std::string::npos) << statement;
        }

    const fs::path dir = testsupport::fresh_dir("qor-readme-cycle");
    const std::string program =
        "LIBNAME shop '" + (fs::path(QOR_SOURCE_DIR) / "examples" / "data").string() + "';\n" + block;
    ASSERT_EQ(testsupport::run_program_in(dir, program), 0) << program;
    const testsupport::CsvTable o = testsupport::read_csv(dir / "cycle.csv");
    ASSERT_EQ(o.header, (std::vector<std::string>{"day", "a", "b", "c", "e"}));
    ASSERT_EQ(o.rows.size(), 92u);  // 1 November 2023 to 31 January 2024
    for (const auto& row : o.rows) {
        const std::string want = row[0] == "2023-11-01" ? "3" : row[0] == "2023-11-03" ? "4" : "0";
        EXPECT_EQ(row[4], want) << row[0];
        for (int k = 1; k <= 3; ++k) EXPECT_EQ(row[static_cast<std::size_t>(k)], "0") << row[0] << " " << o.header[static_cast<std::size_t>(k)];
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace qor::eval::testing
