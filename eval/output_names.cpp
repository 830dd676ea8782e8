// Column names of the indicator data sets: before any output is defined,
// every definition column and every SUMMARY= column must have a name that
// no BY, time ID or VAR column of the same data set has, and a SUMMARY=
// column must not take a definition's name (case ignored). Each clash is
// reported once per name at the statement that made the column, and the
// step then ends without writing any output.
#include "eval/output_names.h"

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "events/defkey.h"
#include "events/stmt_event.h"
#include "host/calls.h"
#include "host/dataset.h"
#include "host/grammar_names.h"
#include "host/messages.h"
#include "host/parse.h"
#include "host/return_codes.h"
#include "host/text.h"

namespace qor::eval {

namespace {

constexpr char kTimeIdName[] = "_TIMEID_";
constexpr char kSummaryName[] = "_SUMMARY_";
constexpr int32_t kNameSlot = grammar::def_slot::kName;
constexpr int32_t kSummarySlot = grammar::data_slot::kSummary;

// A column the step's variables give an indicator data set: its name and
// what kind of variable it is ("time ID", "BY", "VAR").
struct VariableColumn {
    std::string_view name;
    const char* kind;
};

bool same_name(std::string_view a, std::string_view b) {
    return strpadcasecmp(a.data(), static_cast<int32_t>(a.size()), b.data(), static_cast<int32_t>(b.size()),
                         nullptr) == 0;
}

std::string_view trimmed(const char* text, int32_t length) {
    if (text == nullptr || length <= 0) return {};
    std::string_view s(text, static_cast<std::size_t>(length));
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
    return s;
}

Text text(std::string_view s) { return Text{s.data(), static_cast<int64_t>(s.size())}; }

std::vector<VariableColumn> variable_columns(const TimeIdBlock* time_id, const ZTSInput* reader, VarInfoList vars) {
    std::vector<VariableColumn> out;
    void* input = reader->ds.request.handle;
    for (int32_t i = 0; i < reader->by_count && reader->by_vars != nullptr; ++i) {
        HostVarDesc* info = nullptr;
        host::host_var_info(input, std::abs(reader->by_vars[i]), &info);
        if (info != nullptr) out.push_back({trimmed(info->name, info->name_length), "BY"});
    }
    if (time_id->id_name.length > 0)
        out.push_back({trimmed(time_id->id_name.text, time_id->id_name.length), "time ID"});
    else
        out.push_back({std::string_view(kTimeIdName), "time ID"});
    for (int32_t i = 0; i < vars.count && vars.items != nullptr; ++i)
        out.push_back({trimmed(vars.items[i].name, vars.items[i].name_length), "VAR"});
    return out;
}

// The order in which the statement handlers make definitions: KALMARK
// statements first, then EVENTDEF and EVENTKEY, then every EVENTCOMB, then
// every EVENTGROUP; -1 for statements that make none.
int32_t definition_pass(const StatementNode* n) {
    if (events::statement_is(n, "KALMARKDE") || events::statement_is(n, "KALMARKK")) return 0;
    if (events::statement_is(n, "EVENTDE") || events::statement_is(n, "EVENTK")) return 1;
    if (events::statement_is(n, "EVENTC")) return 2;
    if (events::statement_is(n, "EVENTG")) return 3;
    return -1;
}

// The statement whose definition of `name` the step keeps (the last one
// made), or none when the definition was read from a data set.
const StatementNode* defining_statement(std::string_view name) {
    const StatementNode* found = nullptr;
    int32_t found_pass = -1;
    for (const StatementNode* n = events::first_statement(); n != nullptr; n = n->next) {
        const int32_t pass = definition_pass(n);
        if (pass < found_pass || n->slots == nullptr) continue;
        const events::StatementName made = events::statement_name(n->slots[kNameSlot], 0);
        if (!same_name(name, trimmed(made.text, made.length))) continue;
        found = n;
        found_pass = pass;
    }
    return found;
}

bool is_dummy_statement(const StatementNode* n) {
    return events::statement_is(n, "EVENTDU") || events::statement_is(n, "KALMARKCA") ||
           events::statement_is(n, "KALMARKLI");
}

// The dummy-output statement that asked for a summary column of this name.
StatementWhere summary_statement(std::string_view name, bool named) {
    for (const StatementNode* n = events::first_statement(); n != nullptr; n = n->next) {
        if (!is_dummy_statement(n) || n->slots == nullptr) continue;
        const OptionSlot& s = n->slots[kSummarySlot];
        if (s.present == 0) continue;
        if (!named) return slot_where(n, kSummarySlot);
        const auto* value = static_cast<const char*>(s.items);
        if (value != nullptr && same_name(name, trimmed(value, s.count))) return slot_where(n, kSummarySlot);
    }
    return StatementWhere{};
}

class ClashReport {
public:
    bool already(std::string_view name) {
        for (std::string_view seen : reported_)
            if (same_name(seen, name)) return true;
        reported_.push_back(name);
        return false;
    }
    int32_t count() const { return static_cast<int32_t>(reported_.size()); }

private:
    std::vector<std::string_view> reported_;
};

const VariableColumn* variable_named(const std::vector<VariableColumn>& columns, std::string_view name) {
    for (const VariableColumn& c : columns)
        if (same_name(c.name, name)) return &c;
    return nullptr;
}

void report_definition(std::string_view name, const VariableColumn& clash) {
    const StatementNode* n = defining_statement(name);
    const StatementWhere at = n != nullptr ? slot_where(n, kNameSlot) : StatementWhere{};
    const std::string_view kind(clash.kind);
    if (n != nullptr)
        host::msg<msgid::kDefinitionNamedLikeVariable>(int64_t{at.statement}, int64_t{at.line}, int64_t{at.column},
                                                       text(name), text(kind), text(clash.name));
    else
        host::msg<msgid::kReadDefinitionNamedLikeVariable>(text(name), text(kind), text(clash.name));
}

}  // namespace

void check_output_names(const events::EventRepository* repository, const TimeIdBlock* time_id,
                        const ZTSInput* reader, VarInfoList vars) {
    if (repository->dummy_requested == 0 || repository->dummy_out == nullptr) return;
    const std::vector<VariableColumn> columns = variable_columns(time_id, reader, vars);
    ClashReport report;

    std::vector<std::string_view> definitions;
    for (const events::EventDef* def = repository->first; def != nullptr; def = def->next) {
        if (!events::counts_as_indicator(def->cls)) continue;
        const std::string_view name = trimmed(def->name, def->name_length);
        definitions.push_back(name);
        const VariableColumn* clash = variable_named(columns, name);
        if (clash != nullptr && !report.already(name)) report_definition(name, *clash);
    }

    for (const events::EventDataSetNode* node = repository->dummy_out; node != nullptr; node = node->next) {
        if (node->summary_wanted != 1) continue;
        const bool named = node->summary_length > 0;
        const std::string_view name =
            named ? trimmed(node->summary_name, node->summary_length) : std::string_view(kSummaryName);
        const VariableColumn* clash = variable_named(columns, name);
        const std::string_view* definition = nullptr;
        for (const std::string_view& d : definitions)
            if (same_name(d, name)) definition = &d;
        if ((clash == nullptr && definition == nullptr) || report.already(name)) continue;
        const StatementWhere at = summary_statement(name, named);
        if (clash != nullptr)
            host::msg<msgid::kSummaryNamedLikeVariable>(int64_t{at.statement}, int64_t{at.line}, int64_t{at.column},
                                                        text(name), text(std::string_view(clash->kind)),
                                                        text(clash->name));
        else
            host::msg<msgid::kSummaryNamedLikeDefinition>(int64_t{at.statement}, int64_t{at.line},
                                                          int64_t{at.column}, text(name), text(*definition));
    }

    if (report.count() == 0) return;
    host::msg<msgid::kColumnNamesClash>();
    host::step_exit(host::kRcStatementError, 0);
}

}  // namespace qor::eval
