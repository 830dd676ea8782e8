// The semantic actions: they build the statement nodes and option slots of
// a step in its ParseResults as the engine parses.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/catalog.h"
#include "host/parse.h"
#include "kernel/log.h"
#include "kernel/parser/hooks.h"
#include "kernel/parser/token.h"

namespace qor::kernel::parser {

// Reports an error message of the parser at a place of the step's text
// (line and column, 0 when unknown) and counts it.
using ErrorSink = std::function<void(MsgId message, int32_t line, int32_t column, std::vector<MsgValue> values)>;

class NodeBuilder {
public:
    NodeBuilder(ParseResults* pr, ErrorSink errors);

    // A new statement: its number in the step and its keyword (upper case).
    // `line` and `column`: where the statement begins in its program.
    void begin_statement(int32_t index, const std::string& keyword, int32_t line = 0, int32_t column = 0);
    // After a syntax error the rest of the statement builds nothing.
    void suppress() { suppressed_ = true; }
    bool suppressed() const { return suppressed_; }
    // Whether the step's procedure statement has made its node.
    bool has_proc() const { return have_proc_; }

    // Runs action `code` with its arguments; `la` is the lookahead token
    // when one has been read.
    void run(int code, const int16_t* args, int nargs, const Tok* la);
    // A terminal was matched.
    void shift(const Tok& t);
    // The options read between the parentheses after a data-set name.
    void ds_options(std::vector<DsOption> options) { ds_options_ = std::move(options); }
    void end_statement();

    // Whether a request for memory was refused while building the nodes.
    bool short_of_memory() const { return short_of_memory_; }

    // Trace text of the last action (for SEM).
    const std::string& note() const { return note_; }

private:
    enum class Timing : uint8_t { None, Value, End, Step, StepInterval };

    // A name as written and where it was read.
    struct Named {
        std::string text;
        int32_t line = 0, column = 0;
    };

    OptionSlot* slot(int s);
    OptionSlot* proc_node_slot(int s);
    // Notes that the statement being read gave slot s of the current node.
    void given_here(int s);
    void store_number(int s, double v);
    void keep_written(int s, const std::string& written);
    void store_text(int s, const std::string& text);
    void new_node(int last_slot);
    // The cases of run() that take more than a line.
    void begin_proc();
    void default_data(int s);
    void timing_step(int step, int argument);
    void by_step(int step);
    void open_list(int s, int kind);
    void call_back(const int16_t* args, int nargs, const Tok* la);
    void resolve_variables(int form);
    void expand_timing();
    // An output named by a statement broken by a syntax error.
    void name_output(const int16_t* params, int np);
    void open_dataset(int s, const int16_t* p, int np);
    void end_name_item(int kind);
    bool is_number(const Tok& t) const;
    // An error at the token read last, or at a given place.
    void error(MsgId message, std::vector<MsgValue> values) { errors_(message, at_line_, at_column_, std::move(values)); }
    void error_at(int32_t line, int32_t column, MsgId message, std::vector<MsgValue> values) {
        errors_(message, line, column, std::move(values));
    }
    void out_of_memory(const std::string& what);

    ParseResults* pr_;
    ErrorSink errors_;
    bool short_of_memory_ = false;
    bool suppressed_ = false;
    int32_t statement_ = 0;
    int32_t statement_line_ = 0, statement_column_ = 0;
    std::string keyword_;
    std::string note_;

    StatementNode* tail_ = nullptr;
    bool proc_next_ = false;
    bool have_proc_ = false;  // the step's procedure statement has its node
    // Looked up once per option and list item: hashed, so that a step of
    // many statements costs time in proportion to them.
    std::unordered_map<const StatementNode*, int> slot_counts_;
    std::unordered_map<const OptionSlot*, int32_t> list_opened_;  // slot -> statement that opened it
    std::unordered_map<const OptionSlot*, int> list_kind_;

    // Pending stores, applied to the next suitable token.
    int store_slot_ = -1, store_type_ = 0;
    bool store_name_ok_ = false;
    bool range_ = false, range_hi_set_ = false;
    int range_lo_ = 0, range_hi_ = 0;
    int format_slot_ = -1, interval_slot_ = -1;
    bool want_ds_ = false, want_var_ = false, want_name_ = false;
    Timing timing_ = Timing::None;
    std::string last_option_;
    int32_t at_line_ = 0, at_column_ = 0;  // place of the token read last

    std::string ds_name_;
    int32_t ds_line_ = 0, ds_column_ = 0;
    std::string ds_option_;   // DATA, IN or OUT
    std::vector<std::pair<void*, std::string>> ds_names_;  // handle -> name as written
    // The input's variables and an index of their upper-case names, read
    // once per statement (a VAR list of many names looks each one up).
    void* vars_handle_ = nullptr;
    int32_t vars_statement_ = -1;
    std::vector<VariableInfo> vars_;
    std::vector<std::string> vars_upper_;
    std::unordered_map<std::string_view, std::size_t> vars_index_;
    bool ds_quoted_ = false;
    std::vector<DsOption> ds_options_;
    std::vector<Named> var_names_;
    std::vector<Named> names_;
    bool by_descending_ = false;
    bool by_notsorted_ = false;

    // The timing item being read.
    Tok timing_first_, timing_end_;
    bool timing_has_end_ = false, timing_has_step_ = false;
    double timing_step_ = 0.0;
    std::string timing_interval_;
};

}  // namespace qor::kernel::parser
