// Program texts as raw bytes: the program splitter, then each step's
// statements through the statement parser of its procedure's grammar, and
// the whole text once more as the statements of one step.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "events/parse_callback.h"
#include "front/grammar/grammar.h"
#include "host/parse.h"
#include "kernel/parser/engine.h"
#include "kernel/parser/hooks.h"
#include "kernel/program.h"
#include "kernel/session.h"

namespace {

using namespace qor;
using namespace qor::kernel;

// Data sets are stand-ins with a fixed list of variables: parsing must not
// read or create files.
struct FakeDataSet {
    std::string name;
};
std::deque<FakeDataSet> g_data_sets;

void install_hooks() {
    auto& h = parser::hooks();
    h = parser::default_hooks();
    h.open_dataset = [](const parser::DataSetRequest& r, std::string&) -> void* {
        return &g_data_sets.emplace_back(FakeDataSet{r.name});
    };
    h.default_dataset = []() -> void* { return nullptr; };
    h.variables = [](void*, std::vector<parser::VariableInfo>& out) {
        out = {{"date", 1, false}, {"sales", 2, false}, {"region", 3, true}, {"x", 4, false}};
        return true;
    };
    h.by_notsorted = [](void*, bool) {};
}

void parse_step(Session& session, const grammar::GrammarTables& tables, const std::string& text) {
    GrammarBlock block{};
    block.format = 1;
    block.first_nonterminal = tables.first_nonterminal;
    block.terminals = tables.terminals;
    block.action_words = tables.action_words;
    block.insertion_words = tables.insertion_words;
    for (int i = 0; i < 15; ++i) block.tables[i] = tables.tables[i];
    block.impossible_cost = 127;
    block.repair_constant = 63;
    block.token_classes = 19;
    ParseResults pr{};
    pr.callback = &events::zevt_parse_callback;
    auto* r1 = static_cast<uint8_t*>(session.host()->run->parse_chain);
    uint8_t* r2 = nullptr;
    std::memcpy(&r2, r1 + kRunChainR1ToR2, sizeof r2);
    ParseResults* p = &pr;
    std::memcpy(r2 + kRunChainResults, &p, sizeof p);
    // A statement handler may end the step, as it would inside one.
    try {
        parser::parse_statements(&block, &pr, 0, text);
    } catch (const StepExit&) {
    }
    g_data_sets.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const bool once = (install_hooks(), true);
    (void)once;
    const std::string text(reinterpret_cast<const char*>(data), size);
    Session session;
    session.log().set_stream(nullptr);
    // Timing ranges stay small: a range's size is the user's to choose.
    session.options().set("RANGEMAX", "10000");
    Program program;
    std::string error;
    if (parse_program(text, program, error)) {
        for (const auto& item : program.items) {
            if (item.kind != ProgramItem::Kind::Step) continue;
            parse_step(session, item.name == "VELDRANIX" ? grammar::kVeldranixTables : grammar::kKalmarksTables,
                       item.step_text);
        }
    }
    parse_step(session, grammar::kKalmarksTables, text);
    return 0;
}
