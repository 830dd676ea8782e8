// Grammar generator: reads a statement grammar description, checks that it
// is LL(1) and writes the parser tables of one procedure as a C++ source,
// or the grammar's named numbers as a C++ header.
//
//   qorgrammargen GRAMMAR PROCEDURE OUTPUT
//   qorgrammargen GRAMMAR names OUTPUT
//
// PROCEDURE is "kalmarks" or "veldranix"; lines and keywords tagged [K] are
// kept for the first, [V] for the second. The table layout is described in
// front/grammar/grammar.h. Conflicts are reported by rule and the generator
// fails, so a grammar that is not LL(1) never reaches the build.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/parse.h"

namespace {

constexpr int kClasses = 19;
constexpr int kImpossible = 127;

struct Action {
    int code = 0;
    std::vector<int> args;
    bool operator<(const Action& o) const { return code != o.code ? code < o.code : args < o.args; }
};

struct Symbol {
    enum Kind { Terminal, Nonterminal, Act } kind;
    int value;  // terminal number, nonterminal index, action number
};

struct Rule {
    int lhs;
    std::vector<Symbol> rhs;
    int line;
    std::string text;
};

// A named number: an action code (scope empty) or a slot, flag or step of
// a scope.
struct Named {
    std::string kind;   // "action", "slot", "flag" or "step"
    std::string scope;  // empty for actions
    std::string name;
    int value;
    std::string comment;
};

struct Grammar {
    std::vector<Named> named;                 // in the order written
    std::map<std::string, int> action_codes;  // action name -> code
    std::map<std::string, int> scoped;        // "scope.Name" -> number
    std::vector<std::string> terminal_names;  // index = terminal number; [0] unused
    std::map<std::string, int> terminal_by_ref;  // keyword without '$', <CLASS>, 'x', $$$
    std::map<std::string, std::vector<int>> families;  // prefix -> member numbers
    std::vector<std::string> nonterminals;
    std::map<std::string, int> nonterminal_index;
    std::vector<Rule> rules;
    std::vector<Action> actions;  // [0] unused
    std::map<Action, int> action_index;
    int end_marker = 0;
};

[[noreturn]] void fail(const std::string& what) {
    std::cerr << "grammargen: " << what << "\n";
    std::exit(1);
}

std::vector<std::string> words_of(const std::string& line) {
    std::vector<std::string> out;
    std::string cur;
    bool in_quote = false;
    bool in_brace = false;
    for (char c : line) {
        if (in_quote) {
            cur += c;
            if (c == '\'') in_quote = false;
            continue;
        }
        if (in_brace) {
            cur += c;
            if (c == '}') {
                in_brace = false;
                out.push_back(cur);
                cur.clear();
            }
            continue;
        }
        if (c == '\'' && cur.empty()) {
            in_quote = true;
            cur += c;
            continue;
        }
        if (c == '{' && cur.empty()) {
            in_brace = true;
            cur += c;
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c)) != 0) {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
            continue;
        }
        if ((c == ':' || c == '|' || c == ';') && cur.empty()) {
            out.emplace_back(1, c);
            continue;
        }
        cur += c;
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// Keeps a line (or a keyword) for the procedure: strips a leading [K] or [V]
// tag, or returns false when the tag names the other procedure. A line's tag
// stands apart; a keyword's is joined to it.
bool keep_tagged(std::string& text, char proc, bool whole_line) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0) ++i;
    if (text.compare(i, 1, "[") == 0 && i + 2 < text.size() && text[i + 2] == ']' &&
        (!whole_line || i + 3 == text.size() || std::isspace(static_cast<unsigned char>(text[i + 3])) != 0)) {
        const char tag = text[i + 1];
        text = text.substr(i + 3);
        return tag == proc;
    }
    return true;
}

// Removes a '#' comment that is not inside quotes.
std::string strip_comment(const std::string& line) {
    bool quote = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\'') quote = !quote;
        if (line[i] == '#' && !quote) return line.substr(0, i);
    }
    return line;
}

int add_terminal(Grammar& g, const std::string& table_name, const std::string& ref) {
    if (g.terminal_by_ref.count(ref) != 0) fail("terminal " + ref + " declared twice");
    g.terminal_names.push_back(table_name);
    const int n = static_cast<int>(g.terminal_names.size()) - 1;
    g.terminal_by_ref[ref] = n;
    return n;
}

int intern_action(Grammar& g, const Action& a) {
    auto it = g.action_index.find(a);
    if (it != g.action_index.end()) return it->second;
    g.actions.push_back(a);
    const int n = static_cast<int>(g.actions.size()) - 1;
    g.action_index[a] = n;
    return n;
}

int nonterminal(Grammar& g, const std::string& name) {
    auto it = g.nonterminal_index.find(name);
    if (it != g.nonterminal_index.end()) return it->second;
    g.nonterminals.push_back(name);
    const int n = static_cast<int>(g.nonterminals.size()) - 1;
    g.nonterminal_index[name] = n;
    return n;
}

// Parses "{Action arg ...}": the action by name, each argument a number,
// a scope.Name or B+* (`member` replaces '*').
Action parse_action(const Grammar& g, const std::string& word, int member, int line) {
    std::istringstream in(word.substr(1, word.size() - 2));
    Action a;
    std::string tok;
    bool first = true;
    while (in >> tok) {
        int v = 0;
        const auto plus = tok.find("+*");
        if (first) {
            auto it = g.action_codes.find(tok);
            if (it == g.action_codes.end()) fail("line " + std::to_string(line) + ": unknown action " + tok);
            v = it->second;
        } else if (tok.find('.') != std::string::npos) {
            auto it = g.scoped.find(tok);
            if (it == g.scoped.end()) fail("line " + std::to_string(line) + ": unknown name " + tok);
            v = it->second;
        } else {
            try {
                if (plus != std::string::npos) {
                    if (member < 0) fail("line " + std::to_string(line) + ": '*' outside a family alternative");
                    v = std::stoi(tok.substr(0, plus)) + member;
                } else {
                    v = std::stoi(tok);
                }
            } catch (const std::exception&) {
                fail("line " + std::to_string(line) + ": bad action " + word);
            }
        }
        if (first) a.code = v;
        else a.args.push_back(v);
        first = false;
    }
    if (first) fail("line " + std::to_string(line) + ": empty action");
    if (a.args.size() > 8) fail("line " + std::to_string(line) + ": more than eight action arguments");
    return a;
}

void add_alternative(Grammar& g, int lhs, const std::vector<std::string>& words, int line) {
    // A family alternative expands into one alternative per member.
    std::string family;
    for (const auto& w : words) {
        if (w.size() > 1 && w.back() == '*' && w.front() != '{' && w.front() != '\'') {
            if (!family.empty()) fail("line " + std::to_string(line) + ": two families in one alternative");
            family = w.substr(0, w.size() - 1);
        }
    }
    std::vector<int> members{-1};
    if (!family.empty()) {
        auto it = g.families.find(family);
        if (it == g.families.end()) fail("line " + std::to_string(line) + ": unknown family " + family);
        members = it->second;
    }
    for (int m : members) {
        Rule r{lhs, {}, line, {}};
        for (const auto& w0 : words) {
            std::string w = w0;
            if (m >= 0 && w.size() > 1 && w.back() == '*' && w.front() != '{') w = family + std::to_string(m);
            r.text += (r.text.empty() ? "" : " ") + w;
            if (w.front() == '{') {
                r.rhs.push_back({Symbol::Act, intern_action(g, parse_action(g, w, m, line))});
            } else if (std::islower(static_cast<unsigned char>(w.front())) != 0) {
                r.rhs.push_back({Symbol::Nonterminal, nonterminal(g, w)});
            } else {
                auto it = g.terminal_by_ref.find(w);
                if (it == g.terminal_by_ref.end()) fail("line " + std::to_string(line) + ": unknown terminal " + w);
                r.rhs.push_back({Symbol::Terminal, it->second});
            }
        }
        g.rules.push_back(std::move(r));
    }
}

// One line of a named-numbers section: "Name number", an optional comment.
void add_named(Grammar& g, const std::string& section, const std::string& scope,
               const std::vector<std::string>& words, const std::string& raw, int line) {
    const std::string where = "line " + std::to_string(line) + ": ";
    if (words.size() != 2) fail(where + "a named number is written \"Name number\"");
    const std::string& name = words[0];
    if (std::isupper(static_cast<unsigned char>(name.front())) == 0 ||
        !std::all_of(name.begin(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }))
        fail(where + "a name is a capitalised word of letters and digits: " + name);
    int value = 0;
    try {
        std::size_t used = 0;
        value = std::stoi(words[1], &used);
        if (used != words[1].size()) throw std::invalid_argument(words[1]);
    } catch (const std::exception&) {
        fail(where + "not a number: " + words[1]);
    }
    std::string comment;
    if (const auto hash = raw.find('#'); hash != std::string::npos) {
        comment = raw.substr(hash + 1);
        comment.erase(0, comment.find_first_not_of(' '));
    }
    const std::string kind = section == "%actions" ? "action" : section.substr(1, section.size() - 2);
    if (kind == "action") {
        if (!g.action_codes.emplace(name, value).second) fail(where + "action " + name + " named twice");
    } else if (!g.scoped.emplace(scope + "." + name, value).second) {
        fail(where + scope + "." + name + " named twice");
    }
    g.named.push_back({kind, scope, name, value, comment});
}

// The named numbers as a C++ header: namespace qor::grammar::action for the
// action codes, SCOPE_slot, SCOPE_flag and SCOPE_step for the others.
std::string names_header(const Grammar& g, const std::string& source, const std::string& owners) {
    std::ostringstream out;
    out << "// Generated by qorgrammargen from " << source << ". Do not edit.\n"
        << "// The numbers the statement grammar, the parser's actions and the\n"
        << "// statement handlers share, by name.\n"
        << "#pragma once\n\n#include <array>\n\nnamespace qor::grammar {\n";
    out << "\n// A name and its number, for listings and traces.\nstruct NamedNumber {\n    const char* name;\n"
        << "    int value;\n};\n";
    std::string open;
    std::vector<const Named*> members;
    // Closes a namespace with the table of its names, in the order written.
    auto close = [&]() {
        if (open.empty()) return;
        out << "inline constexpr NamedNumber kNames[] = {\n";
        for (const Named* m : members) out << "    {\"" << m->name << "\", " << m->value << "},\n";
        out << "};\n}  // namespace " << open << "\n";
        members.clear();
    };
    for (const Named& n : g.named) {
        const std::string ns = n.kind == "action" ? "action" : n.scope + "_" + n.kind;
        if (ns != open) {
            close();
            out << "\nnamespace " << ns << " {\n";
            open = ns;
        }
        out << "inline constexpr int k" << n.name << " = " << n.value << ";";
        if (!n.comment.empty()) out << "  // " << n.comment;
        out << "\n";
        members.push_back(&n);
    }
    close();
    out << owners;
    out << "\n}  // namespace qor::grammar\n";
    return out.str();
}

Grammar read_grammar(const std::string& path, char proc) {
    std::ifstream in(path);
    if (!in) fail("cannot read " + path);
    Grammar g;
    g.terminal_names.emplace_back();
    g.actions.emplace_back();
    std::string section;
    std::string line;
    int lineno = 0;
    // Rule text is gathered until ';' and then split into alternatives.
    std::vector<std::pair<std::string, int>> rule_words;
    auto flush_rule = [&]() {
        if (rule_words.empty()) return;
        if (rule_words.size() < 2 || rule_words[1].first != ":")
            fail("line " + std::to_string(rule_words[0].second) + ": a rule needs 'name :'");
        const std::string& name = rule_words[0].first;
        if (std::islower(static_cast<unsigned char>(name.front())) == 0)
            fail("line " + std::to_string(rule_words[0].second) + ": rule names are lower case: " + name);
        const int lhs = nonterminal(g, name);
        std::vector<std::string> alt;
        int alt_line = rule_words[0].second;
        for (std::size_t i = 2; i < rule_words.size(); ++i) {
            if (rule_words[i].first == "|") {
                add_alternative(g, lhs, alt, alt_line);
                alt.clear();
                alt_line = rule_words[i].second;
            } else {
                alt.push_back(rule_words[i].first);
            }
        }
        add_alternative(g, lhs, alt, alt_line);
        rule_words.clear();
    };
    std::vector<std::string> keywords;
    std::vector<std::pair<std::string, std::pair<int, int>>> families;
    bool terminals_done = false;
    auto finish_terminals = [&]() {
        if (terminals_done) return;
        terminals_done = true;
        for (const auto& k : keywords) {
            std::string ref = k;
            if (ref.back() == '$') ref.pop_back();
            add_terminal(g, k, ref);
        }
        for (const auto& [prefix, range] : families) {
            for (int n = range.first; n <= range.second; ++n) {
                add_terminal(g, prefix + std::to_string(n), prefix + std::to_string(n));
                g.families[prefix].push_back(n);
            }
        }
        g.end_marker = add_terminal(g, "$$$", "$$$");
    };
    std::string scope;  // of a %slots, %flags or %steps section
    while (std::getline(in, line)) {
        ++lineno;
        const std::string raw = line;
        line = strip_comment(line);
        if (!keep_tagged(line, proc, true)) continue;
        auto words = words_of(line);
        if (words.empty()) continue;
        if (words[0].front() == '%') {
            section = words[0];
            if (section == "%classes") {
                if (words.size() != kClasses + 1) fail("%classes needs 19 names");
                for (std::size_t i = 1; i < words.size(); ++i) add_terminal(g, words[i], "<" + words[i] + ">");
            } else if (section == "%symbols") {
                for (std::size_t i = 1; i < words.size(); ++i) add_terminal(g, words[i], "'" + words[i] + "'");
            } else if (section == "%family") {
                if (words.size() != 4) fail("line " + std::to_string(lineno) + ": %family PREFIX FROM TO");
                families.push_back({words[1], {std::stoi(words[2]), std::stoi(words[3])}});
            } else if (section == "%actions") {
                if (words.size() != 1) fail("line " + std::to_string(lineno) + ": %actions takes no scope");
                scope.clear();
            } else if (section == "%slots" || section == "%flags" || section == "%steps") {
                if (words.size() != 2) fail("line " + std::to_string(lineno) + ": " + section + " SCOPE");
                scope = words[1];
            } else if (section == "%rules") {
                finish_terminals();
            } else if (section == "%keywords") {
                for (std::size_t i = 1; i < words.size(); ++i) {
                    std::string w = words[i];
                    if (keep_tagged(w, proc, false)) keywords.push_back(w);
                }
            } else {
                fail("line " + std::to_string(lineno) + ": unknown section " + section);
            }
            continue;
        }
        if (section == "%keywords") {
            for (auto w : words) {
                if (!keep_tagged(w, proc, false)) continue;
                keywords.push_back(w);
            }
        } else if (section == "%actions" || section == "%slots" || section == "%flags" || section == "%steps") {
            add_named(g, section, scope, words, raw, lineno);
        } else if (section == "%rules") {
            for (const auto& w : words) {
                rule_words.emplace_back(w, lineno);
                if (w == ";") {
                    rule_words.pop_back();
                    flush_rule();
                }
            }
        } else {
            fail("line " + std::to_string(lineno) + ": text outside a section");
        }
    }
    if (!rule_words.empty()) fail("the last rule has no ';'");
    if (g.rules.empty() || g.nonterminals[0] != "start") fail("the first rule must be 'start'");
    return g;
}

// The keyword that begins each alternative of the rule `rule`, without the
// '$' of its table name (an alternative that begins otherwise has none).
std::vector<std::string> leading_keywords(const Grammar& g, const std::string& rule) {
    std::vector<std::string> out;
    const auto it = g.nonterminal_index.find(rule);
    if (it == g.nonterminal_index.end()) return out;
    for (const Rule& r : g.rules) {
        if (r.lhs != it->second) continue;
        for (const Symbol& s : r.rhs) {
            if (s.kind == Symbol::Act) continue;
            if (s.kind == Symbol::Terminal) {
                std::string name = g.terminal_names[static_cast<std::size_t>(s.value)];
                if (!name.empty() && name.back() == '$') name.pop_back();
                const auto ref = g.terminal_by_ref.find(name);
                if (ref != g.terminal_by_ref.end() && ref->second == s.value) out.push_back(name);
            }
            break;
        }
    }
    return out;
}

// The statements that only one procedure has: the word that begins each and
// the procedure's name, so that the parser of the other procedure can say
// where such a statement belongs.
std::string own_statements(const Grammar& kalmarks, const Grammar& veldranix) {
    const std::vector<std::string> k = leading_keywords(kalmarks, "statement");
    const std::vector<std::string> v = leading_keywords(veldranix, "statement");
    const std::vector<std::string> kp = leading_keywords(kalmarks, "proc_stmt");
    const std::vector<std::string> vp = leading_keywords(veldranix, "proc_stmt");
    // A grammar without one procedure statement each (a test grammar) has none.
    std::vector<std::pair<std::string, std::string>> only;
    if (kp.size() == 1 && vp.size() == 1) {
        for (const std::string& w : k)
            if (std::find(v.begin(), v.end(), w) == v.end()) only.emplace_back(w, kp[0]);
        for (const std::string& w : v)
            if (std::find(k.begin(), k.end(), w) == k.end()) only.emplace_back(w, vp[0]);
    }
    std::ostringstream out;
    out << "\nnamespace statement_owner {\n"
        << "// A statement word that only one procedure has, and that procedure.\n"
        << "struct Owner {\n    const char* word;\n    const char* procedure;\n};\n"
        << "inline constexpr std::array<Owner, " << only.size() << "> kOneProcedureOnly = {{\n";
    for (const auto& [word, proc] : only) out << "    {\"" << word << "\", \"" << proc << "\"},\n";
    out << "}};\n}  // namespace statement_owner\n";
    return out.str();
}

struct Analysis {
    std::vector<bool> nullable;                 // per nonterminal
    std::vector<std::set<int>> first, follow;   // per nonterminal
    std::vector<std::map<int, int>> table;      // per nonterminal: terminal -> rule
};

// FIRST of a symbol string; sets `all_nullable`.
std::set<int> first_of(const Analysis& a, const std::vector<Symbol>& s, std::size_t from, bool& all_nullable) {
    std::set<int> out;
    all_nullable = true;
    for (std::size_t i = from; i < s.size(); ++i) {
        if (s[i].kind == Symbol::Act) continue;
        if (s[i].kind == Symbol::Terminal) {
            out.insert(s[i].value);
            all_nullable = false;
            return out;
        }
        const auto& f = a.first[s[i].value];
        out.insert(f.begin(), f.end());
        if (!a.nullable[s[i].value]) {
            all_nullable = false;
            return out;
        }
    }
    return out;
}

Analysis analyse(const Grammar& g) {
    const std::size_t nn = g.nonterminals.size();
    Analysis a;
    a.nullable.assign(nn, false);
    a.first.assign(nn, {});
    a.follow.assign(nn, {});
    for (std::size_t k = 0; k < nn; ++k) {
        bool defined = false;
        for (const auto& r : g.rules) defined |= r.lhs == static_cast<int>(k);
        if (!defined) fail("nonterminal " + g.nonterminals[k] + " is used but has no rule");
    }
    bool changed = true;
    while (changed) {
        changed = false;
        for (const auto& r : g.rules) {
            bool nul = false;
            auto f = first_of(a, r.rhs, 0, nul);
            auto& dst = a.first[r.lhs];
            const std::size_t before = dst.size();
            dst.insert(f.begin(), f.end());
            if (dst.size() != before) changed = true;
            if (nul && !a.nullable[r.lhs]) {
                a.nullable[r.lhs] = true;
                changed = true;
            }
        }
    }
    changed = true;
    while (changed) {
        changed = false;
        for (const auto& r : g.rules) {
            for (std::size_t i = 0; i < r.rhs.size(); ++i) {
                if (r.rhs[i].kind != Symbol::Nonterminal) continue;
                bool nul = false;
                auto f = first_of(a, r.rhs, i + 1, nul);
                if (nul) f.insert(a.follow[r.lhs].begin(), a.follow[r.lhs].end());
                auto& dst = a.follow[r.rhs[i].value];
                const std::size_t before = dst.size();
                dst.insert(f.begin(), f.end());
                if (dst.size() != before) changed = true;
            }
        }
    }
    a.table.assign(nn, {});
    std::vector<std::string> conflicts;
    for (std::size_t ri = 0; ri < g.rules.size(); ++ri) {
        const Rule& r = g.rules[ri];
        bool nul = false;
        auto f = first_of(a, r.rhs, 0, nul);
        std::set<int> predict = f;
        if (nul) predict.insert(a.follow[r.lhs].begin(), a.follow[r.lhs].end());
        for (int t : predict) {
            auto [it, fresh] = a.table[r.lhs].emplace(t, static_cast<int>(ri));
            if (!fresh) {
                const Rule& other = g.rules[it->second];
                const bool ff = f.count(t) != 0;
                conflicts.push_back(std::string(ff ? "FIRST/FIRST" : "FIRST/FOLLOW") + " conflict in " +
                                    g.nonterminals[r.lhs] + " on " + g.terminal_names[t] + ": line " +
                                    std::to_string(other.line) + " (" + other.text + ") and line " +
                                    std::to_string(r.line) + " (" + r.text + ")");
            }
        }
    }
    if (!conflicts.empty()) {
        for (const auto& c : conflicts) std::cerr << "grammargen: " << c << "\n";
        fail("the grammar is not LL(1)");
    }
    return a;
}

bool is_value_class(int t) { return t >= 2 && t <= 14; }

struct Tables {
    std::vector<int> t1, t2, t3, t4, t5, t6, t7, t8, t10, t11, t14, t15;
    std::vector<int> t9, t12, t13;  // bytes
};

Tables build(const Grammar& g, const Analysis& a) {
    Tables t;
    const int nterm = static_cast<int>(g.terminal_names.size()) - 1;
    const int first_nt = nterm + 1;
    const int nn = static_cast<int>(g.nonterminals.size());
    auto code_of = [&](const Symbol& s) {
        switch (s.kind) {
            case Symbol::Terminal: return s.value;
            case Symbol::Nonterminal: return first_nt + s.value;
            case Symbol::Act: return -s.value;
        }
        return 0;
    };
    for (const auto& r : g.rules) {
        t.t2.push_back(static_cast<int>(t.t1.size()));
        t.t1.push_back(static_cast<int>(r.rhs.size()));
        for (auto it = r.rhs.rbegin(); it != r.rhs.rend(); ++it) t.t1.push_back(code_of(*it));
        t.t3.push_back(r.lhs);
    }
    t.t3.push_back(-1);

    // T4/T5: rows of (terminal, rule) pairs; equal rows are shared.
    std::map<std::vector<int>, int> rows;
    for (int k = 0; k < nn; ++k) {
        std::vector<int> row;
        for (const auto& [term, rule] : a.table[k]) {
            row.push_back(term);
            row.push_back(rule);
        }
        auto it = rows.find(row);
        if (it == rows.end()) {
            const int at = static_cast<int>(t.t4.size());
            t.t4.push_back(static_cast<int>(row.size() / 2));
            t.t4.insert(t.t4.end(), row.begin(), row.end());
            it = rows.emplace(row, at).first;
        }
        t.t5.push_back(it->second);
    }

    t.t6.push_back(0);
    t.t7.push_back(-1);
    for (std::size_t i = 1; i < g.actions.size(); ++i) {
        t.t6.push_back(g.actions[i].code);
        if (g.actions[i].args.empty()) {
            t.t7.push_back(-1);
        } else {
            t.t7.push_back(static_cast<int>(t.t8.size()));
            t.t8.push_back(static_cast<int>(g.actions[i].args.size()));
            for (int v : g.actions[i].args) t.t8.push_back(v);
        }
    }
    t.t6.push_back(-1);

    t.t10.push_back(0);
    t.t11.push_back(0);
    t.t12.push_back(0);
    for (int n = 1; n <= nterm; ++n) {
        t.t10.push_back(static_cast<int>(t.t9.size()));
        const std::string& name = g.terminal_names[n];
        if (name.size() > 255) fail("terminal name too long: " + name);
        t.t9.push_back(static_cast<int>(name.size()));
        for (char c : name) t.t9.push_back(static_cast<unsigned char>(c));
        t.t11.push_back(n);
        t.t12.push_back(n == g.end_marker ? kImpossible : is_value_class(n) ? 50 : 10);
    }

    // Insertion costs: terminals fixed; nonterminals by fixed point, with the
    // cheapest string kept alongside.
    std::vector<int> cost(static_cast<std::size_t>(first_nt + nn), kImpossible);
    cost[0] = 0;
    for (int n = 1; n <= nterm; ++n) {
        if (n == 1 || n == g.end_marker) cost[n] = kImpossible;  // never invent an end
        else if (n >= 15 && n <= kClasses) cost[n] = kImpossible;  // reserved classes
        else if (is_value_class(n)) cost[n] = 30;
        else cost[n] = 10;
    }
    std::vector<int> best_rule(static_cast<std::size_t>(nn), -1);
    bool changed = true;
    while (changed) {
        changed = false;
        for (std::size_t ri = 0; ri < g.rules.size(); ++ri) {
            const Rule& r = g.rules[ri];
            int c = 0;
            for (const auto& s : r.rhs) {
                if (s.kind == Symbol::Act) continue;
                c += cost[static_cast<std::size_t>(code_of(s))];
                if (c >= kImpossible) break;
            }
            c = std::min(c, kImpossible);
            auto& cur = cost[static_cast<std::size_t>(first_nt + r.lhs)];
            if (c < cur) {
                cur = c;
                best_rule[static_cast<std::size_t>(r.lhs)] = static_cast<int>(ri);
                changed = true;
            }
        }
    }
    t.t13.assign(cost.begin(), cost.end());
    // Cheapest strings, expanded through the best rules (acyclic by strict
    // cost decrease, except zero-cost chains, which are guarded by depth).
    std::vector<std::vector<int>> cheapest(static_cast<std::size_t>(nn));
    std::vector<int> state(static_cast<std::size_t>(nn), 0);
    std::function<void(int)> expand = [&](int k) {
        if (state[static_cast<std::size_t>(k)] == 2) return;
        if (state[static_cast<std::size_t>(k)] == 1) fail("cycle in cheapest strings at " + g.nonterminals[k]);
        state[static_cast<std::size_t>(k)] = 1;
        std::vector<int> out;
        const int ri = best_rule[static_cast<std::size_t>(k)];
        if (ri >= 0 && cost[static_cast<std::size_t>(first_nt + k)] < kImpossible) {
            for (const auto& s : g.rules[static_cast<std::size_t>(ri)].rhs) {
                if (s.kind == Symbol::Terminal) out.push_back(s.value);
                if (s.kind == Symbol::Nonterminal) {
                    expand(s.value);
                    const auto& sub = cheapest[static_cast<std::size_t>(s.value)];
                    out.insert(out.end(), sub.begin(), sub.end());
                }
            }
        }
        cheapest[static_cast<std::size_t>(k)] = out;
        state[static_cast<std::size_t>(k)] = 2;
    };
    for (int k = 0; k < nn; ++k) {
        expand(k);
        t.t14.push_back(static_cast<int>(t.t15.size()));
        t.t15.push_back(static_cast<int>(cheapest[static_cast<std::size_t>(k)].size()));
        for (int v : cheapest[static_cast<std::size_t>(k)]) t.t15.push_back(v);
    }
    return t;
}

void check_words(const std::vector<int>& v, const char* what) {
    for (int x : v)
        if (x < -32768 || x > 32767) fail(std::string(what) + ": a value does not fit 16 bits");
}

void emit_array(std::ostream& out, const char* type, const char* name, const std::vector<int>& v) {
    out << "const " << type << " " << name << "[" << std::max<std::size_t>(v.size(), 1) << "] = {";
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i % 16 == 0) out << "\n    ";
        out << v[i] << ",";
    }
    if (v.empty()) out << "0";
    out << "\n};\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: qorgrammargen GRAMMAR kalmarks|veldranix|names OUTPUT\n";
        return 2;
    }
    const std::string which = argv[2];
    if (which == "names") {
        // Every procedure's rules use the same names; reading one checks them.
        const Grammar g = read_grammar(argv[1], 'K');
        const Grammar v = read_grammar(argv[1], 'V');
        std::ofstream file(argv[3]);
        if (!file) fail(std::string("cannot write ") + argv[3]);
        file << names_header(g, "front/grammar/statements.grammar", own_statements(g, v));
        return file.good() ? 0 : 1;
    }
    char proc = 0;
    std::string symbol;
    if (which == "kalmarks") {
        proc = 'K';
        symbol = "kKalmarksTables";
    } else if (which == "veldranix") {
        proc = 'V';
        symbol = "kVeldranixTables";
    } else {
        fail("unknown procedure " + which);
    }
    const Grammar g = read_grammar(argv[1], proc);
    const Analysis a = analyse(g);
    const Tables t = build(g, a);
    for (const auto* v : {&t.t1, &t.t2, &t.t3, &t.t4, &t.t5, &t.t6, &t.t7, &t.t8, &t.t10, &t.t11, &t.t14, &t.t15})
        check_words(*v, "table");
    const int nterm = static_cast<int>(g.terminal_names.size()) - 1;

    std::ostringstream out;
    out << "// Generated by qorgrammargen from " << argv[1] << " for " << which << ". Do not edit.\n";
    out << "// " << g.rules.size() << " rules, " << g.nonterminals.size() << " nonterminals, " << nterm
        << " terminals, " << g.actions.size() - 1 << " actions.\n";
    out << "#include <cstdint>\n\n#include \"front/grammar/grammar.h\"\n\nnamespace qor::grammar {\n\nnamespace {\n\n";
    const char* names[] = {"kT1", "kT2", "kT3", "kT4", "kT5", "kT6", "kT7", "kT8",
                           "kT9", "kT10", "kT11", "kT12", "kT13", "kT14", "kT15"};
    const std::vector<int>* vecs[] = {&t.t1, &t.t2, &t.t3, &t.t4, &t.t5, &t.t6, &t.t7, &t.t8,
                                      &t.t9, &t.t10, &t.t11, &t.t12, &t.t13, &t.t14, &t.t15};
    static_assert(std::size(names) == qor::kGrammarTableCount && std::size(vecs) == qor::kGrammarTableCount);
    for (int i = 0; i < qor::kGrammarTableCount; ++i) {
        const bool bytes = qor::is_byte_table(static_cast<qor::GrammarTable>(i));
        emit_array(out, bytes ? "uint8_t" : "int16_t", names[i], *vecs[i]);
        out << "\n";
    }
    out << "}  // namespace\n\n";
    out << "extern const GrammarTables " << symbol << ";\n";
    out << "const GrammarTables " << symbol << " = {\n    " << nterm + 1 << ", " << nterm << ", " << t.t4.size()
        << ", " << t.t15.size() << ",\n    {";
    for (int i = 0; i < qor::kGrammarTableCount; ++i) out << names[i] << (i < qor::kGrammarTableCount - 1 ? ", " : "");
    out << "},\n    " << g.rules.size() << ", " << g.nonterminals.size() << ", " << g.actions.size() - 1
        << ",\n};\n\n}  // namespace qor::grammar\n";

    std::ofstream file(argv[3]);
    if (!file) fail(std::string("cannot write ") + argv[3]);
    file << out.str();
    return file.good() ? 0 : 1;
}
