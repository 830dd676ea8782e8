// Statements parsed by the kernel's parser with a procedure's grammar, then
// handed to the statement handlers the way the option driver hands them:
// KALMARKS fills one store of kind 2; VELDRANIX fills a KALMARK store that
// becomes the linked store of the step's store.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "events/parse_callback.h"
#include "events/stmt_event.h"
#include "events/stmt_kalmark.h"
#include "events/store.h"
#include "front/grammar/grammar.h"
#include "host/calls.h"
#include "host/parse.h"
#include "kernel/parser/engine.h"
#include "kernel/parser/hooks.h"
#include "kernel/session.h"
#include "tests/support/support.h"

namespace qor::events::testing {

using testsupport::exit_code;

class Statements : public ::testing::Test {
protected:
    Statements() {
        static int counter = 0;
        dir_ = std::filesystem::temp_directory_path() /
               ("qor-stmt-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        s_.work_dir = dir_.string();
        s_.log().set_stream(nullptr);
        kernel::parser::hooks() = kernel::parser::default_hooks();
        host::set_parse_results(&pr_);
        std::memset(static_cast<void*>(&repo_), 0, sizeof repo_);
        std::memset(static_cast<void*>(&kalmark_repo_), 0, sizeof kalmark_repo_);
    }
    ~Statements() override { std::filesystem::remove_all(dir_); }

    // Parses a step's statements with the procedure's grammar; the number
    // of parser errors.
    int parse(const std::string& text, bool kalmarks) {
        const grammar::GrammarTables& t = kalmarks ? grammar::kKalmarksTables : grammar::kVeldranixTables;
        block_ = grammar::grammar_block(t);
        pr_ = ParseResults{};
        pr_.callback = &zevt_parse_callback;
        kernel::parser::parse_statements(&block_, &pr_, 0, text);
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

    kernel::Session s_;
    std::filesystem::path dir_;
    GrammarBlock block_{};
    ParseResults pr_{};
    EventRepository repo_;
    EventRepository kalmark_repo_;
};

}  // namespace qor::events::testing
