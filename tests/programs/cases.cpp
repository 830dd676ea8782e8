// Runs a file of small program cases (tests/programs/cases/*.cases) under
// qor and compares each case's log, exit status and named output files
// with what the file expects. The form is described in
// tests/programs/README.md. With QOR_REWRITE_CASES=1 in the environment the
// expected parts are rewritten from the runs instead, and the differences
// are printed.
//
//   cases QOR CASES_FILE RUN_DIR
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kEnd = "----";

// One part of a case: its heading line ("file data/d.csv", "program",
// "log", "expect work/o.csv") and its lines up to the closing "----".
struct Part {
    std::string heading;
    std::vector<std::string> lines;
    std::string word() const { return heading.substr(0, heading.find(' ')); }
    std::string argument() const {
        const std::size_t at = heading.find(' ');
        return at == std::string::npos ? std::string() : heading.substr(at + 1);
    }
};

// A case: its name, its exit status (0 when no status line) and its
// items in the order written: parts, the status line and the lines outside
// parts (comments, blank lines), so that a rewrite keeps the layout.
struct Item {
    enum Kind { kLine, kPart, kStatus } kind = kLine;
    std::string line;  // kLine
    Part part;         // kPart
};
struct Case {
    std::string name;
    int status = 0;
    std::vector<Item> items;
};

// The file: its lines before the first case, then the cases.
struct CaseFile {
    std::vector<std::string> before;
    std::vector<Case> cases;
};

bool starts_with(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }

std::string text_of(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t nl = text.find('\n', from);
        if (nl == std::string::npos) {
            out.push_back(text.substr(from));
            break;
        }
        out.push_back(text.substr(from, nl - from));
        from = nl + 1;
    }
    return out;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const fs::path& p, const std::string& text) {
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << text;
}

bool is_heading(const std::string& l) {
    return starts_with(l, "file ") || l == "program" || l == "log" || starts_with(l, "expect ");
}

bool parse(const std::vector<std::string>& lines, CaseFile& file, std::string& error) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        const std::string where = "line " + std::to_string(i + 1) + ": ";
        if (starts_with(l, "case ")) {
            file.cases.push_back(Case{l.substr(5), 0, {}});
            continue;
        }
        if (file.cases.empty()) {
            file.before.push_back(l);
            continue;
        }
        Case& c = file.cases.back();
        if (l.empty() || l[0] == '#') {
            c.items.push_back(Item{Item::kLine, l, {}});
        } else if (starts_with(l, "status ")) {
            c.status = std::atoi(l.c_str() + 7);
            c.items.push_back(Item{Item::kStatus, {}, {}});
        } else if (is_heading(l)) {
            Part part{l, {}};
            std::size_t j = i + 1;
            while (j < lines.size() && lines[j] != kEnd) part.lines.push_back(lines[j++]);
            if (j == lines.size()) {
                error = where + "the part '" + l + "' of case " + c.name + " has no closing " + kEnd;
                return false;
            }
            c.items.push_back(Item{Item::kPart, {}, std::move(part)});
            i = j;
        } else {
            error = where + "'" + l + "' is not a heading (case, file, program, status, log, expect)";
            return false;
        }
    }
    return true;
}

// The case file written back in its own layout; a status that became 0
// loses its line, a new one goes before the log.
std::string unparse(const CaseFile& file) {
    std::string out = text_of(file.before);
    for (const Case& c : file.cases) {
        out += "case " + c.name + "\n";
        bool status_written = false;
        for (const Item& item : c.items) {
            if (item.kind == Item::kLine) out += item.line + "\n";
            if (item.kind == Item::kStatus && c.status != 0) {
                out += "status " + std::to_string(c.status) + "\n";
                status_written = true;
            }
            if (item.kind != Item::kPart) continue;
            if (item.part.word() == "log" && !status_written && c.status != 0) {
                out += "status " + std::to_string(c.status) + "\n";
                status_written = true;
            }
            out += item.part.heading + "\n" + text_of(item.part.lines) + kEnd + "\n";
        }
    }
    return out;
}

// Every occurrence of `from` in `s` replaced by `to`.
std::string replaced(std::string s, const std::string& from, const std::string& to) {
    if (from.empty()) return s;
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

void show_difference(const std::string& what, const std::string& want, const std::string& got) {
    std::cout << "  " << what << " differs.\n  expected:\n";
    for (const std::string& l : lines_of(want)) std::cout << "    |" << l << "\n";
    std::cout << "  found:\n";
    for (const std::string& l : lines_of(got)) std::cout << "    |" << l << "\n";
}

// Runs one case in its own folder; false when something differs. With
// `rewrite` the expected parts take what the run gave.
bool run_case(const std::string& qor, Case& c, const fs::path& dir, bool rewrite) {
    fs::remove_all(dir);
    fs::create_directories(dir / "work");
    std::string program;
    for (const Item& item : c.items) {
        const Part& p = item.part;
        if (item.kind != Item::kPart) continue;
        if (p.word() == "file") write_file(dir / p.argument(), text_of(p.lines));
        if (p.word() == "program") program = text_of(p.lines);
    }
    write_file(dir / "case.qor", program);
    const std::string command = "'" + qor + "' run '" + (dir / "case.qor").string() + "' --work '" +
                                (dir / "work").string() + "' --log '" + (dir / "log.txt").string() + "'";
    const int raw = std::system(command.c_str());
    const int status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    const std::string log = replaced(read_file(dir / "log.txt"), dir.string(), "$RUN");

    bool same = true;
    if (log.find('\0') != std::string::npos) {
        std::cout << "  the log holds a NUL byte\n";
        same = false;
    }
    // An error always fails its step, so the run too.
    if (status == 0 && (log.rfind("ERROR", 0) == 0 || log.find("\nERROR") != std::string::npos)) {
        std::cout << "  the log holds an ERROR line and the exit status is 0\n";
        same = false;
    }
    if (status != c.status) {
        std::cout << "  exit status " << status << ", expected " << c.status << "\n";
        same = false;
        if (rewrite) c.status = status;
    }
    bool has_log = false;
    for (Item& item : c.items) {
        Part& p = item.part;
        if (item.kind != Item::kPart) continue;
        if (p.word() == "log") {
            has_log = true;
            if (text_of(p.lines) != log) {
                show_difference("the log", text_of(p.lines), log);
                same = false;
                if (rewrite) p.lines = lines_of(log);
            }
        }
        if (p.word() == "expect") {
            const fs::path file = dir / p.argument();
            const std::string got = fs::exists(file) ? read_file(file) : std::string("(no such file)\n");
            if (text_of(p.lines) != got) {
                show_difference(p.argument(), text_of(p.lines), got);
                same = false;
                if (rewrite) p.lines = lines_of(got);
            }
        }
    }
    if (!has_log) {
        std::cout << "  the case has no log part\n";
        same = false;
        if (rewrite) {
            // After the case's last part, before the lines that follow it.
            auto at = c.items.end();
            while (at != c.items.begin() && std::prev(at)->kind == Item::kLine) --at;
            c.items.insert(at, Item{Item::kPart, {}, Part{"log", lines_of(log)}});
        }
    }
    return same;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: cases QOR CASES_FILE RUN_DIR\n";
        return 2;
    }
    const std::string qor = argv[1];
    const fs::path path = argv[2];
    const fs::path run = argv[3];
    const bool rewrite = std::getenv("QOR_REWRITE_CASES") != nullptr &&
                         std::string(std::getenv("QOR_REWRITE_CASES")) == "1";

    CaseFile file;
    std::string error;
    if (!parse(lines_of(read_file(path)), file, error)) {
        std::cout << path.string() << ": " << error << "\n";
        return 1;
    }
    if (file.cases.empty()) {
        std::cout << path.string() << ": no case\n";
        return 1;
    }
    int failed = 0;
    for (std::size_t k = 0; k < file.cases.size(); ++k) {
        Case& c = file.cases[k];
        if (!run_case(qor, c, run / std::to_string(k + 1), rewrite)) {
            std::cout << "case " << c.name << ": " << (rewrite ? "rewritten" : "FAILED") << "\n";
            ++failed;
        }
    }
    if (rewrite) {
        write_file(path, unparse(file));
        return 0;
    }
    std::cout << file.cases.size() - static_cast<std::size_t>(failed) << " of " << file.cases.size()
              << " cases passed\n";
    return failed == 0 ? 0 : 1;
}
