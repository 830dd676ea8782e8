// A kernel session with a scratch WORK library and a library MYLIB, the
// statement parser over a procedure's grammar (with the module's callback
// installed) and small data sets written as files, for the tests that
// drive statements and registered data sets; and on it the statement
// handlers run the way the option driver runs them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "events/parse_callback.h"
#include "events/stmt_event.h"
#include "events/stmt_kalmark.h"
#include "events/store.h"
#include "front/grammar/grammar.h"
#include "host/calls.h"
#include "host/dataset.h"
#include "host/parse.h"
#include "kernel/dataset/datasets.h"
#include "kernel/parser/engine.h"
#include "kernel/parser/hooks.h"
#include "kernel/session.h"
#include "tests/support/support.h"

namespace qor::events::test {

using testsupport::exit_code;

class StatementFixture : public ::testing::Test {
protected:
    StatementFixture() {
        dir_ = testsupport::fresh_dir("qor-stmt");
        std::filesystem::create_directories(dir_ / "work");
        std::filesystem::create_directories(dir_ / "mylib");
        s_.work_dir = (dir_ / "work").string();
        s_.libraries["MYLIB"] = (dir_ / "mylib").string();
        s_.log().set_stream(nullptr);
        kernel::parser::hooks() = kernel::parser::default_hooks();
        // The parse results hang in the run record's chain, where the
        // callback finds them.
        host::set_parse_results(&pr_);
        write("in", "T\n1\n2\n", R"([{"name": "T", "type": "numeric"}])");
    }
    ~StatementFixture() override {
        kernel::dataset::finish_open_data_sets(0);
        std::filesystem::remove_all(dir_);
    }

    // A data set of the library's directory ("work" or "mylib").
    void write(const std::string& member, const std::string& csv, const std::string& columns,
               const std::string& library = "work", const std::string& label = {}) {
        const auto d = dir_ / library;
        std::ofstream(d / (member + ".csv")) << csv;
        std::ofstream(d / (member + ".schema.json"))
            << "{\"columns\": " << columns << (label.empty() ? "" : ", \"label\": \"" + label + "\"") << "}";
    }

    // Parses a step's statements with a procedure's grammar; the number of
    // parser errors the parser counts.
    int32_t parse(const std::string& text, const grammar::GrammarTables& tables = grammar::kKalmarksTables) {
        block_ = grammar::grammar_block(tables);
        pr_ = ParseResults{};
        pr_.callback = &zevt_parse_callback;
        return kernel::parser::parse_statements(&block_, &pr_, 0, text);
    }

    // The n-th statement node after the procedure statement (from 0).
    StatementNode* statement(int n) {
        StatementNode* node = pr_.first != nullptr ? pr_.first->next : nullptr;
        for (; node != nullptr && n > 0; --n) node = node->next;
        return node;
    }

    // Numbers of a numeric list slot.
    static std::vector<double> numbers(const OptionSlot& slot) {
        const auto* p = static_cast<const double*>(slot.items);
        return p == nullptr ? std::vector<double>{} : std::vector<double>(p, p + slot.count);
    }

    // Messages issued, as "set,number".
    std::vector<std::string> issued() const {
        std::vector<std::string> out;
        for (const auto& m : s_.log().messages()) out.push_back(std::to_string(m.set) + "," + std::to_string(m.number));
        return out;
    }
    bool has(int set, int number) const {
        for (const auto& m : s_.log().messages())
            if (m.set == set && m.number == number) return true;
        return false;
    }

    std::filesystem::path dir_;
    mutable kernel::Session s_;
    GrammarBlock block_{};
    ParseResults pr_{};
};

// Statements parsed with a procedure's grammar, then handed to the statement
// handlers the way the option driver hands them: KALMARKS fills one store of
// kind 2; VELDRANIX fills a KALMARK store that becomes the linked store of
// the step's store.
class Statements : public StatementFixture {
protected:
    Statements() {
        std::memset(static_cast<void*>(&repo_), 0, sizeof repo_);
        std::memset(static_cast<void*>(&kalmark_repo_), 0, sizeof kalmark_repo_);
    }

    using StatementFixture::parse;
    // Parses a step's statements with the procedure's grammar; the number
    // of parser errors in the log so far.
    int parse(const std::string& text, bool kalmarks) {
        parse(text, kalmarks ? grammar::kKalmarksTables : grammar::kVeldranixTables);
        int errors = 0;
        for (const auto& m : s_.log().messages()) errors += m.set == 9003 && m.severity == 'E';
        return errors;
    }

    // A KALMARKS step: the statements after "KALMARKS;".
    void kalmarks(const std::string& statements) {
        ASSERT_EQ(parse("KALMARKS;\n" + statements, true), 0) << statements;
        repo_.kind = kRepoKindKalmark;
        zevt_stmt_kalmark(&repo_, nullptr);
        zevt_stmt_event(&repo_, nullptr);
    }
    // A VELDRANIX step.
    void veldranix(const std::string& statements) {
        ASSERT_EQ(parse("VELDRANIX;\n" + statements, false), 0) << statements;
        zevt_stmt_kalmark(&kalmark_repo_, nullptr);
        repo_.linked = &kalmark_repo_;
        zevt_stmt_event(&repo_, nullptr);
    }

    // The definitions of a store, by name in list order.
    static std::vector<std::string> names(const EventRepository& r) {
        std::vector<std::string> out;
        for (const EventDef* d = r.first; d != nullptr; d = d->next)
            out.emplace_back(d->name, static_cast<std::size_t>(d->name_length));
        return out;
    }
    std::vector<std::string> names() const { return names(repo_); }

    // The last definition of the name (exact bytes), or none.
    static const EventDef* def(const EventRepository& r, const std::string& name) {
        const EventDef* found = nullptr;
        for (const EventDef* d = r.first; d != nullptr; d = d->next)
            if (std::string(d->name, static_cast<std::size_t>(d->name_length)) == name) found = d;
        return found;
    }
    const EventDef* def(const std::string& name) const { return def(repo_, name); }

    static std::vector<std::string> members(const EventDef* d) {
        std::vector<std::string> out;
        for (const EventMember* m = d->members; m != nullptr; m = m->next)
            out.emplace_back(m->name, static_cast<std::size_t>(m->length));
        return out;
    }

    // Messages of set 883 and 208 as "set,number: values".
    std::vector<std::string> messages() {
        std::vector<std::string> out;
        for (const auto& m : s_.log().messages()) {
            if (m.set != 883 && m.set != 208) continue;
            std::string s = std::to_string(m.set) + "," + std::to_string(m.number) + ":";
            for (const auto& v : m.values) s += " " + (v.kind == 'i' ? std::to_string(v.i) : v.s);
            out.push_back(s);
        }
        return out;
    }

    // The counts a store keeps, recounted by walking its list.
    static void expect_counts_true(const EventRepository& r) {
        int32_t count = 0, indicators = 0;
        for (const EventDef* d = r.first; d != nullptr; d = d->next) {
            ++count;
            indicators += d->cls != 5 && d->cls != 6;
        }
        EXPECT_EQ(r.count, count);
        EXPECT_EQ(r.indicators, indicators);
    }

    EventRepository repo_;
    EventRepository kalmark_repo_;
};

}  // namespace qor::events::test
