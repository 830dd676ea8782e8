// The statement parser over a large step: many definition statements, and
// one long timing range.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "events/parse_callback.h"
#include "front/grammar/grammar.h"
#include "host/parse.h"
#include "kernel/parser/engine.h"
#include "kernel/session.h"

namespace {

using namespace qor;

// Builds a session with logging silenced and copies the grammar tables into block. It also stores
// a pointer to pr in the run's parse chain, so parsing reports into pr.
struct Setup {
    kernel::Session session;
    GrammarBlock block{};
    ParseResults pr{};
    Setup() {
        session.log().set_stream(nullptr);
        const grammar::GrammarTables& t = grammar::kKalmarksTables;
        block.first_nonterminal = t.first_nonterminal;
        block.terminals = t.terminals;
        block.token_classes = 19;
        // All 15 tables are copied; token_classes is set directly instead of being taken from the
        // tables.
        for (int i = 0; i < 15; ++i) block.tables[i] = t.tables[i];
        auto* r1 = static_cast<uint8_t*>(session.host()->run->parse_chain);
        uint8_t* r2 = nullptr;
        // Reads the second chain link out of the raw bytes of the first at offset kRunChainR1ToR2.
        // memcpy avoids needing the field to be aligned.
        std::memcpy(&r2, r1 + kRunChainR1ToR2, sizeof r2);
        ParseResults* p = &pr;
        std::memcpy(r2 + kRunChainResults, &p, sizeof p);
    }
    void reset() {
        // pr is zeroed first and the callback set after, since the memset would otherwise erase
        // it; each iteration then parses into fresh results.
        std::memset(&pr, 0, sizeof pr);
        pr.callback = &events::zevt_parse_callback;
    }
};

void BM_ManyStatements(benchmark::State& state) {
    Setup s;
    std::string text = "KALMARKS LEAD=3 SORTNAMES;\n";
    // One header statement, then range(0) EVENTDEF statements, each with a distinct name.
    for (int i = 0; i < state.range(0); ++i)
        text += "EVENTDEF e" + std::to_string(i) + " = '01JAN2020'D 5 EASTER CHRISTMAS / TYPE=LS LABEL='x';\n";
    for (auto _ : state) {
        s.reset();
        benchmark::DoNotOptimize(kernel::parser::parse_statements(&s.block, &s.pr, 0, text));
    }
    // Items are counted per EVENTDEF statement; the header statement is not counted.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ManyStatements)->Arg(1000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_LongRange(benchmark::State& state) {
    Setup s;
    // A single statement whose range runs from 1 to range(0).
    const std::string text = "KALMARKS; EVENTDEF e = 1 TO " + std::to_string(state.range(0)) + ";\n";
    for (auto _ : state) {
        s.reset();
        benchmark::DoNotOptimize(kernel::parser::parse_statements(&s.block, &s.pr, 0, text));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LongRange)->Arg(1000000);

}  // namespace
