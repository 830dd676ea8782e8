// Set-up of the output writers' tests: a kernel session with a fresh WORK
// folder, an input CSV read through the kernel's record protocol into a
// reader, a definitions store whose evaluation is a table the test gives,
// and the writers run group by group as the procedure handler runs them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "eval/outputs.h"
#include "events/store.h"
#include "host/messages.h"
#include "host/missing.h"
#include "kernel/dataset/datasets.h"
#include "kernel/session.h"
#include "tests/support/support.h"

namespace qor::eval::testing {

// Day number (days since 1 January 1960) of a civil date, by <chrono>.
inline double day(int y, unsigned m, unsigned d) {
    using namespace std::chrono;
    // 1 January 1960 gives 0, and earlier dates give negative numbers.
    return static_cast<double>(
        (sys_days{year{y} / month{m} / std::chrono::day{d}} - sys_days{year{1960} / January / 1}).count());
}
// The ISO text of a day number, by <chrono>.
inline std::string iso(double day_number) {
    using namespace std::chrono;
    // The cast cuts a fractional day number toward zero; the tests pass whole days.
    const year_month_day ymd{sys_days{year{1960} / January / 1} + days{static_cast<int64_t>(day_number)}};
    // Sixteen bytes hold "YYYY-MM-DD" and the terminator for four-digit years.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()));
    return buf;
}
// First day of the month n months after the month of (y, m).
inline double month_start(int y, unsigned m, int n) {
    using namespace std::chrono;
    // Adding months rolls the year, so (2021, 1, 13) gives February 2022, and n may be negative.
    const year_month ym = year{y} / month{m} + months{n};
    return day(static_cast<int>(ym.year()), static_cast<unsigned>(ym.month()), 1);
}
// Last day of the month n months after (y, m), e.g. month_end(2021, 2, 0) is 28 February 2021.
inline double month_end(int y, unsigned m, int n) {
    using namespace std::chrono;
    const year_month ym = year{y} / month{m} + months{n};
    // year_month_day_last gives the month's length, leap years included.
    const year_month_day_last last{ym.year(), month_day_last{ym.month()}};
    return day(static_cast<int>(ym.year()), static_cast<unsigned>(ym.month()), static_cast<unsigned>(last.day()));
}

// The evaluation the test gives: the value of definition `name` at time t.
using Values = std::function<double(const std::string& name, double t)>;
// Null makes every definition evaluate to 0 at every point; SetUp resets it before each test.
inline Values g_values;
inline std::map<std::string, int32_t> g_statuses;  // evaluation status by name (0 when absent)
// Lets a test check how many times the writers evaluated each definition.
inline std::map<std::string, int32_t> g_calls;     // evaluations by name

// SetUp installs this through set_output_evaluation, so the writers call it wherever they evaluate
// a definition: it fills one value per axis point from g_values and returns the status g_statuses
// holds for the name.
inline int32_t table_evaluation(events::EventRepository*, events::EventDef* def, const SeriesAxis& axis,
                                double** series, MemPool* pool) {
    // Allocates from the pool only when the caller passes no buffer; axis.points * 8 bytes holds
    // one double per point.
    if (*series == nullptr) *series = static_cast<double*>(pool_alloc(pool, axis.points * 8, kAllocRecord));
    // Only name_length characters of def->name are used.
    const std::string name(def->name, static_cast<std::size_t>(def->name_length));
    ++g_calls[name];
    // Point i is evaluated at its time axis.values[i].
    for (int64_t i = 0; i < axis.points; ++i) (*series)[i] = g_values ? g_values(name, axis.values[i]) : 0.0;
    const auto it = g_statuses.find(name);
    return it == g_statuses.end() ? 0 : it->second;
}

// A definition a step creates: its name, its class (simple unless given) and an optional locale.
struct Definition {
    Definition(std::string n, int32_t c = events::kClassSimple, std::string l = {})
        : name(std::move(n)), cls(c), locale(std::move(l)) {}
    std::string name;
    int32_t cls;
    std::string locale;  // LOCALE= when not empty
};

// Each test writes input files into the session's WORK folder, fills a Step, calls run, and then
// reads the written files and the logged messages.
class OutputsTest : public ::testing::Test {
protected:
    // The previous evaluation hook is saved so TearDown can restore it; the reader is zeroed
    // because run_in_step sets only some of its fields, and the rest must start at zero.
    void SetUp() override {
        session_.open("qor-out");
        dir_ = session_.dir();
        previous_ = set_output_evaluation(&table_evaluation);
        g_values = nullptr;
        g_statuses.clear();
        g_calls.clear();
        reader_ = std::make_unique<ZTSInput>();
        std::memset(static_cast<void*>(reader_.get()), 0, sizeof(ZTSInput));
    }
    // Undoes SetUp in reverse order: hook first, then the session.
    void TearDown() override {
        set_output_evaluation(previous_);
        session_.close();
    }

    // Binary mode writes the text as given, so line ends stay "\n".
    void write_file(const std::string& name, const std::string& text) const {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    std::string read_file(const std::string& name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(dir_ / name); }
    // Counts the logged messages that have both the given set and the given number.
    std::size_t count(int32_t set, int32_t number) const {
        std::size_t n = 0;
        for (const auto& m : session_->log().messages()) n += m.set == set && m.number == number;
        return n;
    }
    // The numbers of the messages of set 883, in order.
    std::vector<int32_t> notes() const {
        std::vector<int32_t> v;
        for (const auto& m : session_->log().messages())
            if (m.set == 883) v.push_back(m.number);
        return v;
    }

    // What a step sets before the writers run.
    struct Step {
        std::string input = "in";
        std::vector<int32_t> by;             // variable numbers of the BY variables
        int32_t id_var = 0;                  // 0: no ID variable
        std::string id_name;
        std::string interval = "MONTH";     // empty: no interval (no ID variable)
        std::string format = "DATE";
        char align = 'B';
        std::vector<int32_t> vars;           // variable numbers of the VAR variables
        int32_t missing_method = 0;
        double missing_value = 0;
        std::vector<Definition> definitions;
        std::vector<std::string> dummy_outputs;
        std::vector<std::string> summaries;  // per dummy output: "" none, "-" _SUMMARY_, else the name
        std::vector<std::string> periods_outputs;
        // Copied into the repository before any definition is created.
        int32_t note_limit = events::kDefaultNoteLimit;
        // The axis of each group, from the group's observations' times
        // (in the test's own terms).
        std::function<std::vector<double>(const std::vector<double>& times)> axis;
        // Run after the outputs are created, before the first group.
        std::function<void(events::EventRepository&)> after_create;
    };

    // Runs the writers over every BY group of the input; the step's return code.
    int32_t run(const Step& s) {
        // run_in_step runs inside the kernel step, whose return code is the result; an ASSERT
        // failing inside it leaves only run_in_step.
        return session_->run_kernel_step("TEST", [&] { run_in_step(s); });
    }

    // Order matters: BY is set before the cursor opens, variables are bound before cursor_ready,
    // and the definitions and output nodes exist before zevtds_create_outputs, after which each BY
    // group is read and written.
    void run_in_step(const Step& s) {
        ZTSInput& r = *reader_;
        HostDataSet* in = kernel::dataset::open_name(s.input, kernel::dataset::Mode::Input);
        ASSERT_NE(in, nullptr);
        r.ds.request.handle = in;
        // Kept in a member because slot.items and r.by_vars point at its data.
        by_ = s.by;
        if (!by_.empty()) {
            OptionSlot slot{};
            slot.present = 1;
            slot.count = static_cast<int32_t>(by_.size());
            slot.items = by_.data();
            ASSERT_EQ(host::host_ds_set_by(in, 1, nullptr, 2, &slot, nullptr), 0);
        }
        r.by_count = static_cast<int32_t>(by_.size());
        r.by_vars = by_.data();
        // One slot more than the VAR variables, matching the count passed to host_ds_cursor_open.
        values_.assign(s.vars.size() + 1, 0.0);
        r.ds.values = values_.data();
        ASSERT_EQ(host::host_ds_cursor_open(in, static_cast<int32_t>(s.vars.size()) + 1, &r.ds.cursor), 0);
        TimeIdBlock& t = r.tid;
        // Without an ID variable, times are observation numbers (see the group loop) and the ID
        // fields stay zero.
        if (s.id_var > 0) {
            host::host_ds_bind_var(r.ds.cursor, s.id_var, 0, &t.id_value, 8, 8, 0, 0);
            t.id_var = s.id_var;
            t.id_name.length = static_cast<int16_t>(s.id_name.size());
            // Names are fixed fields padded with blanks plus a length, hence the fill with spaces
            // before the copy.
            std::memset(t.id_name.text, ' ', sizeof t.id_name.text);
            std::memcpy(t.id_name.text, s.id_name.data(), s.id_name.size());
            std::memset(t.id_label.text, ' ', sizeof t.id_label.text);
            std::memset(t.format_name.text, ' ', sizeof t.format_name.text);
            t.format_name.length = static_cast<int16_t>(s.format.size());
            std::memcpy(t.format_name.text, s.format.data(), s.format.size());
            // Width 9 for DATE, and 0 for any other format.
            t.format_width = s.format == "DATE" ? 9 : 0;
        }
        for (std::size_t i = 0; i < s.vars.size(); ++i)
            host::host_ds_bind_var(r.ds.cursor, s.vars[i], 0, &values_[i], 8, 8, 0, 0);
        host::host_ds_cursor_ready(r.ds.cursor);
        if (!s.interval.empty()) {
            ASSERT_EQ(zintparse(s.interval.c_str(), -1, &t.interval), 0);
        }
        t.align = s.align;
        r.missing_method = s.missing_method;
        r.missing_value = s.missing_value;

        // vars points into these members, so they must outlive zevtds_create_outputs.
        var_numbers_ = s.vars;
        var_items_.assign(s.vars.size(), VarInfo{});
        for (std::size_t i = 0; i < s.vars.size(); ++i) var_items_[i].number = s.vars[i];
        VarInfoList vars{};
        vars.count = static_cast<int32_t>(s.vars.size());
        vars.numbers = var_numbers_.data();
        vars.items = var_items_.data();

        // Each run builds a fresh, zeroed repository.
        repo_ = std::make_unique<events::EventRepository>();
        std::memset(static_cast<void*>(repo_.get()), 0, sizeof(events::EventRepository));
        events::EventRepository& repo = *repo_;
        repo.note_limit = s.note_limit;
        for (const Definition& d : s.definitions) {
            int32_t st = 0;
            events::EventDef* def = events::zevt_create(&repo, nullptr, d.name.c_str(), d.cls, &st);
            ASSERT_NE(def, nullptr);
            if (!d.locale.empty()) {
                def->given.locale_given = 1;
                def->locale_length = static_cast<int16_t>(d.locale.size());
                std::memset(def->locale, ' ', sizeof def->locale);
                std::memcpy(def->locale, d.locale.data(), d.locale.size());
            }
        }
        nodes_.clear();
        // Each dummy output becomes a zeroed node appended to repo.dummy_out: "-" asks for the
        // summary under no name, and any other text names it; nodes_ owns the nodes that the
        // repository's list points at.
        for (std::size_t i = 0; i < s.dummy_outputs.size(); ++i) {
            auto node = std::make_unique<events::EventDataSetNode>();
            std::memset(static_cast<void*>(node.get()), 0, sizeof(events::EventDataSetNode));
            node->part.request.handle = kernel::dataset::open_name(s.dummy_outputs[i], kernel::dataset::Mode::Output);
            const std::string summary = i < s.summaries.size() ? s.summaries[i] : "";
            if (!summary.empty()) {
                node->summary_wanted = 1;
                if (summary != "-") {
                    node->summary_length = static_cast<int16_t>(summary.size());
                    std::memset(node->summary_name, ' ', sizeof node->summary_name);
                    std::memcpy(node->summary_name, summary.data(), summary.size());
                }
            }
            link(repo.dummy_out, node.get());
            repo.dummy_requested = 1;
            nodes_.push_back(std::move(node));
        }
        // Periods outputs are chained to repo.periods_out in the same way.
        for (const std::string& name : s.periods_outputs) {
            auto node = std::make_unique<events::EventDataSetNode>();
            std::memset(static_cast<void*>(node.get()), 0, sizeof(events::EventDataSetNode));
            node->part.request.handle = kernel::dataset::open_name(name, kernel::dataset::Mode::Output);
            link(repo.periods_out, node.get());
            repo.periods_wanted = 1;
            nodes_.push_back(std::move(node));
        }

        zevtds_create_outputs(&repo, &t, &r, vars);
        // The hook sees the created outputs before any group is written.
        if (s.after_create) s.after_create(repo);

        // Each group's times are read through a copy of r.ds so the reader's own part is left as
        // it was.
        while (host::host_ds_next_group(in) != 0) {
            // The group's times, read the way the group reader reads them.
            std::vector<double> times;
            HostDataSetPart part = r.ds;
            r.largest = 0;
            bool first = true;
            while (read(part)) {
                const double time = s.id_var > 0 ? t.id_value : static_cast<double>(times.size() + 1);
                times.push_back(time);
                // r.largest is the greatest time that is not missing or infinite: times {3,
                // missing, 5} give 3 and then 5.
                if (!is_not_finite(time) && (first || time > r.largest)) r.largest = time;
                if (!is_not_finite(time)) first = false;
            }
            r.rows = static_cast<int32_t>(times.size());
            // Without an ID variable the times are 1..rows, so the largest is the row count.
            if (s.id_var <= 0) r.largest = static_cast<double>(times.size());
            // Called for every group, so a Step without an axis function throws
            // std::bad_function_call.
            std::vector<double> axis_values = s.axis(times);
            SeriesAxis axis{};
            axis.interval.desc = t.interval;
            axis.values = axis_values.data();
            axis.points = static_cast<int64_t>(axis_values.size());
            // An empty axis gets the ordinary missing value as its first value.
            axis.first_value = axis_values.empty() ? MissingValue::ordinary() : axis_values[0];
            ZTSInput copy;
            std::memset(static_cast<void*>(&copy), 0, sizeof copy);
            // The writers get a zeroed reader with only its first kReaderCopyBytes copied from r.
            std::memcpy(static_cast<void*>(&copy), &r, kReaderCopyBytes);
            zevtds_dummy_write(&repo, axis, &t, &copy, nullptr);
            zevtds_kalmark_periods_write(&repo, axis, &t);
        }
    }

    // Appends at the tail, so the output lists keep the order given in the Step.
    static void link(events::EventDataSetNode*& head, events::EventDataSetNode* node) {
        events::EventDataSetNode** p = &head;
        while (*p != nullptr) p = &(*p)->next;
        *p = node;
    }

    // A null generic_record after host_ds_read_next ends the group's loop; otherwise
    // host_ds_cursor_get runs before the caller reads t.id_value.
    static bool read(HostDataSetPart& part) {
        auto* obj = static_cast<HostDataSet*>(part.request.handle);
        host::host_ds_read_next(&part);
        if (obj->generic_record == nullptr) return false;
        host::host_ds_cursor_get(part.cursor, 0);
        return true;
    }

    std::filesystem::path dir_;
    testsupport::WorkSession session_;
    EvaluateFn previous_ = nullptr;
    std::unique_ptr<ZTSInput> reader_;
    // Replaced on every run, and kept until the next run or the fixture's end.
    std::unique_ptr<events::EventRepository> repo_;
    std::vector<std::unique_ptr<events::EventDataSetNode>> nodes_;
    std::vector<int32_t> by_, var_numbers_;
    std::vector<VarInfo> var_items_;
    std::vector<double> values_;
};

}  // namespace qor::eval::testing
