// The statement parser against the case files of tests/parser/: each case
// is a step's statements and what parsing them gives, the statement nodes
// and the parser's messages. Run with QOR_REWRITE_CASES=1 set, the test
// writes what the parser gives into the files instead, for review with
// git diff.
//
// A case file:
//   # comments before a case belong to it
//   === the case's name
//   KALMARKS DATA=a;          the statements (any lines; the procedure
//   ID date INTERVAL=DAY;     keyword chooses the grammar)
//   ---
//   KALMARKS | Data=ds(a) ... one line per node: its flags and its slots
//   ! 1: 2 1 12 ...           each message of the parser: number: values
//   rc 3000                   the return-code word, when it is not 0
//                             a blank line ends the case
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/kernel/parser_fixture.h"

namespace qor::kernel::test {
namespace {

struct ParserCase {
    std::string comments;  // the lines before the case's "===" line
    std::string name;
    std::string text;
    std::string expected;
    int line = 0;          // of the "===" line
};

std::vector<ParserCase> read_cases(const std::filesystem::path& file, std::string& trailer) {
    std::ifstream in(file);
    std::vector<ParserCase> cases;
    std::string comments, line;
    enum { Outside, Text, Expected } where = Outside;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.rfind("=== ", 0) == 0) {
            cases.push_back({comments, line.substr(4), {}, {}, number});
            comments.clear();
            where = Text;
        } else if (where == Text && line == "---") {
            where = Expected;
        } else if (where == Text) {
            cases.back().text += (cases.back().text.empty() ? "" : "\n") + line;
        } else if (where == Expected && !line.empty() && line[0] != '#') {
            cases.back().expected += line + "\n";
        } else if (where == Expected && line.empty()) {
            where = Outside;  // the blank line that ends a case
        } else {
            where = Outside;  // comments and blank lines belong to the next case
            comments += line + "\n";
        }
    }
    trailer = comments;
    return cases;
}

// What the parser gives for a case's statements.
std::string outcome(const std::string& text) {
    const bool veldranix = text.rfind("VELDRANIX", 0) == 0;
    ParserFixture f(veldranix ? grammar::kVeldranixTables : grammar::kKalmarksTables);
    f.parse(text);
    std::string out = f.dump();
    for (const std::string& m : f.parser_messages()) out += "! " + m + "\n";
    if (f.pr().callback_rc != 0) out += "rc " + std::to_string(f.pr().callback_rc) + "\n";
    return out;
}

void write_cases(const std::filesystem::path& file, const std::vector<ParserCase>& cases, const std::string& trailer) {
    std::ofstream out(file);
    for (const ParserCase& c : cases)
        out << c.comments << "=== " << c.name << "\n" << c.text << "\n---\n" << c.expected << "\n";
    out << trailer;
}

TEST(ParserCases, EveryCaseFileGivesItsExpectedNodesAndMessages) {
    const bool rewrite = std::getenv("QOR_REWRITE_CASES") != nullptr;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(QOR_SOURCE_DIR) + "/tests/parser")) {
        if (entry.path().extension() != ".cases") continue;
        ++files;
        std::string trailer;
        std::vector<ParserCase> cases = read_cases(entry.path(), trailer);
        EXPECT_FALSE(cases.empty()) << entry.path();
        for (ParserCase& c : cases) {
            const std::string got = outcome(c.text);
            if (rewrite) c.expected = got;
            else EXPECT_EQ(got, c.expected) << entry.path().filename().string() << ":" << c.line << ": " << c.name;
        }
        if (rewrite) write_cases(entry.path(), cases, trailer);
    }
    EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace qor::kernel::test
