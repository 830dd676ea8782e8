/*
 * Turns program text into a list of items and runs them against a Session. parse_program calls
 * split_statements to cut the text into trimmed statements that carry their line and column. It
 * then classifies each statement by its first word into a LIBNAME, OPTIONS or procedure-step item.
 * read_program_file supplies the text from a file, with checks on the file's kind and size.
 * run_program applies the items in order and reduces the steps' return codes to an exit status.
 * Every error is a string that starts with "line N: ".
 */
#include "kernel/program.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "kernel/modules.h"
#include "kernel/options.h"
#include "kernel/platform.h"
#include "kernel/session.h"

namespace qor::kernel {

namespace {

// Strips leading and trailing whitespace, so "  a b \n" gives "a b" and an all-space string gives
// an empty one.
std::string trim(const std::string& s) {
    std::size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

// Takes the leading run of letters, digits and underscores and passes it through upper. Text that
// begins with any other character, such as "=x", gives an empty word.
std::string first_word(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_')) ++i;
    return upper(s.substr(0, i));
}

// Requires 1 to max characters, a first character that is a letter or underscore, and only
// letters, digits and underscores after it. With max 8, "_A1" passes, while "1A" and "ABCDEFGHI"
// fail.
bool valid_name(const std::string& n, std::size_t max) {
    if (n.empty() || n.size() > max) return false;
    if (!(std::isalpha(static_cast<unsigned char>(n[0])) || n[0] == '_')) return false;
    for (char c : n)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    return true;
}

// Reads a quoted string starting at s[i] (quote doubled inside it).
bool read_quoted(const std::string& s, std::size_t& i, std::string& out) {
    // The caller must point i at the opening quote. For s = "'it''s' x" and i = 0, out becomes
    // "it's" and i ends at 7, one past the closing quote.
    const char q = s[i++];
    out.clear();
    while (i < s.size()) {
        if (s[i] == q) {
            if (i + 1 < s.size() && s[i + 1] == q) {
                out.push_back(q);
                i += 2;
                continue;
            }
            ++i;
            return true;
        }
        out.push_back(s[i++]);
    }
    // The text ended before a closing quote was found: i equals s.size() and out holds the partial
    // value.
    return false;
}

std::string at_line(int line) { return "line " + std::to_string(line) + ": "; }

}  // namespace

// The checks run in order: status, directory, regular file, size, then the read. Each failure sets
// error and returns false, and only success strips a leading UTF-8 byte-order mark.
bool read_program_file(const std::string& path, std::string& text, std::string& error, std::uintmax_t max_bytes) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status st = fs::status(platform::path_of(path), ec);
    if (ec) {
        error = "cannot read program " + path + ": " + ec.message();
        return false;
    }
    if (fs::is_directory(st)) {
        error = path + " is a directory, not a program file";
        return false;
    }
    // A device or a pipe may never end (/dev/zero) and has no size to check.
    if (!fs::is_regular_file(st)) {
        error = path + " is not a regular file; a program must be one";
        return false;
    }
    const std::uintmax_t size = fs::file_size(platform::path_of(path), ec);
    if (ec) {
        error = "cannot read program " + path + ": " + ec.message();
        return false;
    }
    if (size > max_bytes) {
        error = "the program " + path + " has " + std::to_string(size) + " bytes; a program may have at most " +
                std::to_string(max_bytes);
        return false;
    }
    // fclose runs on every return path through the unique_ptr deleter.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(platform::open_file(path, "rb"), &std::fclose);
    if (!f) {
        error = "cannot read program " + path + ": " + platform::last_error_text();
        return false;
    }
    // Reads until the end, or one byte past the cap when the file grew
    // after its size was taken.
    text.clear();
    text.reserve(static_cast<std::size_t>(size));
    char buf[1 << 16];
    // With max_bytes 10 and a file that has grown to 20 bytes, the first fread appends all 20. The
    // size now exceeds the cap, the loop ends, and the check below rejects the file.
    while (text.size() <= max_bytes) {
        const std::size_t n = std::fread(buf, 1, sizeof buf, f.get());
        if (n == 0) break;
        text.append(buf, n);
    }
    // ferror tells a read failure apart from a normal end of file, since both make fread return 0.
    if (std::ferror(f.get())) {
        error = "cannot read program " + path + ": " + std::strerror(errno);
        return false;
    }
    if (text.size() > max_bytes) {
        error = "the program " + path + " has more than " + std::to_string(max_bytes) +
                " bytes; a program may have at most " + std::to_string(max_bytes);
        return false;
    }
    // A byte-order mark (editors on Windows write one) is not part of the
    // first statement.
    if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
        static_cast<unsigned char>(text[2]) == 0xBF)
        text.erase(0, 3);
    return true;
}

// Works as a one-pass scanner: cur collects the current statement, and start_line and start_column
// record its first significant character. Block comments, comment statements and quoted strings
// are handled before ';' so that a ';' inside them never ends a statement.
bool split_statements(const std::string& text, std::vector<ProgramStatement>& out, std::string& error) {
    std::string cur;
    int line = 1, start_line = 1, start_column = 1;
    // Gives the 1-based column from the last newline before i. For "ab\ncd" and i = 4, nl is 2 and
    // the column is 2.
    auto column_at = [&text](std::size_t i) {
        const auto nl = i == 0 ? std::string::npos : text.rfind('\n', i - 1);
        return static_cast<int>(nl == std::string::npos ? i + 1 : i - nl);
    };
    bool at_start = true;  // no significant character in the current statement yet
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const int open_line = line;
            const auto end = text.find("*/", i + 2);
            if (end == std::string::npos) {
                error = at_line(open_line) + "comment is not closed";
                return false;
            }
            for (std::size_t k = i; k < end; ++k) line += text[k] == '\n';
            cur.push_back(' ');
            i = end + 1;
            continue;
        }
        // This applies only when '*' is the first significant character. Setting i to the ';' lets
        // ++i skip it, so the comment yields no statement, and at_start stays true for the next
        // one.
        if (at_start && c == '*') {
            // A comment statement runs to the next ';'.
            const auto end = text.find(';', i);
            const std::size_t stop = end == std::string::npos ? text.size() : end;
            for (std::size_t k = i; k < stop; ++k) line += text[k] == '\n';
            i = stop;
            cur.clear();
            continue;
        }
        // The quoted text is copied with its quotes and any doubled quotes intact, so
        // parse_libname and parse_options can read it again later.
        if (c == '\'' || c == '"') {
            if (at_start) {
                start_line = line;
                start_column = column_at(i);
            }
            at_start = false;
            const int open_line = line;
            std::size_t k = i + 1;
            cur.push_back(c);
            bool closed = false;
            while (k < text.size()) {
                if (text[k] == '\n') ++line;
                cur.push_back(text[k]);
                if (text[k] == c) {
                    if (k + 1 < text.size() && text[k + 1] == c) {
                        cur.push_back(c);
                        k += 2;
                        continue;
                    }
                    closed = true;
                    break;
                }
                ++k;
            }
            if (!closed) {
                error = at_line(open_line) + "quoted string is not closed";
                return false;
            }
            // k rests on the closing quote, and ++i moves past it.
            i = k;
            continue;
        }
        // Statements that are empty after trimming, as between ";;", are dropped.
        if (c == ';') {
            std::string t = trim(cur);
            if (!t.empty()) out.push_back(ProgramStatement{t, start_line, start_column});
            cur.clear();
            at_start = true;
            continue;
        }
        // line is advanced before the start check, so a statement that begins just after a newline
        // gets the new line number.
        if (c == '\n') ++line;
        if (at_start && !std::isspace(static_cast<unsigned char>(c))) {
            at_start = false;
            start_line = line;
            start_column = column_at(i);
        }
        cur.push_back(c);
    }
    // Trailing whitespace or comments are fine. Any other leftover text lacks its ';'.
    if (!trim(cur).empty()) {
        error = at_line(start_line) + "the last statement has no ';'";
        return false;
    }
    return true;
}

namespace {

// The caller has matched LIBNAME as the first word, so its 7 characters are skipped. The name ends
// at whitespace or a quote: "LIBNAME mylib'/d'" gives name "mylib" through upper and directory
// "/d".
bool parse_libname(const ProgramStatement& st, ProgramItem& item, std::string& error) {
    const std::string& s = st.text;
    std::size_t i = 7;  // after LIBNAME
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    std::size_t j = i;
    while (j < s.size() && !std::isspace(static_cast<unsigned char>(s[j])) && s[j] != '\'' && s[j] != '"') ++j;
    item.name = upper(s.substr(i, j - i));
    if (!valid_name(item.name, 8)) {
        error = at_line(st.line) + "LIBNAME needs a library name of 1 to 8 letters, digits or underscores";
        return false;
    }
    while (j < s.size() && std::isspace(static_cast<unsigned char>(s[j]))) ++j;
    // Short-circuiting means read_quoted runs only when a quote is present. After it, only
    // whitespace may follow, and the directory must not be empty.
    if (j >= s.size() || (s[j] != '\'' && s[j] != '"') || !read_quoted(s, j, item.value) || !trim(s.substr(j)).empty() ||
        item.value.empty()) {
        error = at_line(st.line) + "LIBNAME needs a quoted directory: LIBNAME name 'directory';";
        return false;
    }
    return true;
}

// Reads name=value pairs until the end of the statement. Every pair must pass Options::check, and
// at least one pair is required.
bool parse_options(const ProgramStatement& st, ProgramItem& item, std::string& error) {
    const std::string& s = st.text;
    std::size_t i = 7;  // after OPTIONS
    while (true) {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        if (i >= s.size()) break;
        std::size_t j = i;
        while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_')) ++j;
        const std::string name = upper(s.substr(i, j - i));
        while (j < s.size() && std::isspace(static_cast<unsigned char>(s[j]))) ++j;
        // This rejects both "OPTIONS =3" and "OPTIONS nodate".
        if (name.empty() || j >= s.size() || s[j] != '=') {
            error = at_line(st.line) + "OPTIONS needs name=value pairs";
            return false;
        }
        ++j;
        while (j < s.size() && std::isspace(static_cast<unsigned char>(s[j]))) ++j;
        std::string value;
        // A value takes one of three forms: quoted, parenthesised (inner text trimmed) or bare up
        // to whitespace. "a=(x (y)) b=2" gives A = "x (y)" and B = "2".
        if (j < s.size() && (s[j] == '\'' || s[j] == '"')) {
            if (!read_quoted(s, j, value)) {
                error = at_line(st.line) + "quoted option value is not closed";
                return false;
            }
        } else if (j < s.size() && s[j] == '(') {
            // The matching parenthesis: a value may hold groups of its own.
            std::size_t close = std::string::npos;
            int depth = 0;
            // Counts every '(' and ')' from the opening one, so the first ')' that brings depth
            // back to 0 closes the value.
            for (std::size_t k = j; k < s.size(); ++k) {
                if (s[k] == '(') ++depth;
                else if (s[k] == ')' && --depth == 0) {
                    close = k;
                    break;
                }
            }
            if (close == std::string::npos) {
                error = at_line(st.line) + "option value in parentheses is not closed";
                return false;
            }
            value = trim(s.substr(j + 1, close - j - 1));
            j = close + 1;
        } else {
            std::size_t k = j;
            while (k < s.size() && !std::isspace(static_cast<unsigned char>(s[k]))) ++k;
            value = s.substr(j, k - j);
            j = k;
        }
        // A value the option store would refuse makes the program unusable:
        // it is rejected before any step runs.
        if (const std::string why = Options::check(name, value); !why.empty()) {
            error = at_line(st.line) + why;
            return false;
        }
        item.options.emplace_back(name, value);
        i = j;
    }
    if (item.options.empty()) {
        error = at_line(st.line) + "OPTIONS sets nothing";
        return false;
    }
    return true;
}

}  // namespace

// Items are appended in statement order. On an error, program.items keeps the items parsed before
// it. base_dir is not set here.
bool parse_program(const std::string& text, Program& program, std::string& error) {
    std::vector<ProgramStatement> sts;
    if (!split_statements(text, sts, error)) return false;
    for (std::size_t k = 0; k < sts.size(); ++k) {
        const ProgramStatement& st = sts[k];
        const std::string w = first_word(st.text);
        ProgramItem item;
        item.line = st.line;
        if (w == "LIBNAME") {
            item.kind = ProgramItem::Kind::Libname;
            if (!parse_libname(st, item, error)) return false;
        } else if (w == "OPTIONS") {
            item.kind = ProgramItem::Kind::Options;
            if (!parse_options(st, item, error)) return false;
        } else if (w == "PROC") {
            item.kind = ProgramItem::Kind::Step;
            // first_word matched "PROC", so the first 4 characters are that word in some letter
            // case.
            const std::string rest = trim(st.text.substr(4));
            item.name = first_word(rest);
            if (item.name.empty()) {
                error = at_line(st.line) + "PROC needs a procedure name";
                return false;
            }
            // An empty module name means no module implements this procedure.
            if (module_name_for(item.name).empty()) {
                error = at_line(st.line) + "procedure " + item.name + " is not known (KALMARKS and VELDRANIX are)";
                return false;
            }
            item.step_text = rest + ";\n";
            // The procedure statement's text starts after "PROC ".
            const std::size_t skipped = st.text.size() - rest.size();
            item.step_places.push_back(StatementPlace{st.line, st.column + static_cast<int32_t>(skipped)});
            // The step takes in following statements until the next PROC, LIBNAME or OPTIONS,
            // which stays for the outer loop.
            while (k + 1 < sts.size()) {
                const std::string nw = first_word(sts[k + 1].text);
                if (nw == "PROC" || nw == "LIBNAME" || nw == "OPTIONS") break;
                ++k;
                // k is advanced before the break, so a RUN or QUIT is consumed here and never
                // added to the step.
                if (nw == "RUN" || nw == "QUIT") break;
                item.step_text += sts[k].text + ";\n";
                item.step_places.push_back(StatementPlace{sts[k].line, sts[k].column});
            }
        } else if (w == "RUN" || w == "QUIT") {
            // A RUN or QUIT outside a step, such as a second RUN, is skipped.
            continue;
        } else {
            // When the statement has no leading word, its first 20 characters name it in the
            // message.
            error = at_line(st.line) + "statement " + (w.empty() ? st.text.substr(0, 20) : w) +
                    " is not valid outside a procedure step";
            return false;
        }
        program.items.push_back(std::move(item));
    }
    return true;
}

// A LIBNAME or OPTIONS failure returns 2 at once, and later items never run. A step whose code
// exceeds 4 only sets status to 1, and the run goes on.
int run_program(Session& session, const Program& program) {
    int status = 0;
    for (const auto& item : program.items) {
        switch (item.kind) {
            case ProgramItem::Kind::Libname: {
                std::string folder, why;
                // A relative result is then resolved against program.base_dir.
                if (!platform::folder_of(item.value, folder, why)) {
                    session.log().issue_values(msgid::kKernelError,
                                               {MsgValue{'s', 0, 0.0, at_line(item.line) + "library " + item.name +
                                                                          " cannot refer to " + item.value + ": " + why}});
                    return 2;
                }
                folder = platform::folder_from(program.base_dir, folder);
                // A later LIBNAME with the same name replaces the earlier directory.
                session.libraries[item.name] = folder;
                session.log().issue_values(msgid::kLibraryRefersTo, {MsgValue{'s', 0, 0.0, item.name},
                                                     MsgValue{'s', 0, 0.0, folder}});
                // Said now, where the name is given, not only when a step
                // first reads from the library.
                std::error_code ec;
                // A missing folder is only reported, and the run continues. An error from
                // is_directory counts as not a directory.
                if (!std::filesystem::is_directory(platform::path_of(folder), ec))
                    session.log().issue_values(msgid::kLibraryFolderMissing, {MsgValue{'s', 0, 0.0, item.name},
                                                         MsgValue{'s', 0, 0.0, folder}});
                break;
            }
            case ProgramItem::Kind::Options:
                for (const auto& [name, value] : item.options) {
                    // Pairs are applied in order, so when one fails, those before it stay set.
                    const std::string why = session.options().set(name, value);
                    if (!why.empty()) {
                        session.log().issue_values(msgid::kKernelError, {MsgValue{'s', 0, 0.0, at_line(item.line) + why}});
                        return 2;
                    }
                    if (const std::string unused = Options::unused_words(name, value); !unused.empty())
                        session.log().issue_values(msgid::kKernelWarning,
                                                   {MsgValue{'s', 0, 0.0, at_line(item.line) + unused}});
                }
                break;
            case ProgramItem::Kind::Step: {
                // A return code of 0 or 4 leaves status alone, while 8 makes it 1. It never
                // returns to 0 after that.
                const int32_t rc = session.run_step(item.name, item.step_text, item.step_places);
                if (rc > 4) status = 1;
                break;
            }
        }
    }
    return status;
}

}  // namespace qor::kernel
