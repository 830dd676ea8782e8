// A kernel session with a scratch WORK library and a library MYLIB, the
// statement parser over a procedure's grammar (with the module's callback
// installed) and small data sets written as files, for the tests that
// drive statements and registered data sets.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "events/parse_callback.h"
#include "front/grammar/grammar.h"
#include "host/dataset.h"
#include "host/parse.h"
#include "kernel/datasets.h"
#include "kernel/parser/engine.h"
#include "kernel/session.h"

namespace qor::events::test {

class StatementFixture : public ::testing::Test {
protected:
    StatementFixture() {
        static int counter = 0;
        dir_ = std::filesystem::temp_directory_path() /
               ("qor-stmt-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ / "work");
        std::filesystem::create_directories(dir_ / "mylib");
        s_.work_dir = (dir_ / "work").string();
        s_.libraries["MYLIB"] = (dir_ / "mylib").string();
        s_.log().set_stream(nullptr);
        // The parse results hang in the run record's chain, where the
        // callback finds them.
        auto* r1 = static_cast<uint8_t*>(s_.host()->run->parse_chain);
        uint8_t* r2 = nullptr;
        std::memcpy(&r2, r1 + kRunChainR1ToR2, sizeof r2);
        ParseResults* p = &pr_;
        std::memcpy(r2 + kRunChainResults, &p, sizeof p);
        write("in", "T\n1\n2\n", R"([{"name": "T", "type": "numeric"}])");
    }
    ~StatementFixture() override {
        kernel::ds::finish_open_data_sets(0);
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
    // parser errors.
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

}  // namespace qor::events::test
