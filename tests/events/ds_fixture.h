// Shared set-up of the definitions-data-set tests: a session with a fresh
// WORK directory, data sets written from a header and rows, repositories,
// nodes for input and output data sets, the written CSV read back as text,
// and the messages issued.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "events/build.h"
#include "events/ds_format.h"
#include "events/ds_io.h"
#include "events/finalize.h"
#include "events/store.h"
#include "host/text.h"
#include "kernel/dataset/datasets.h"
#include "kernel/session.h"
#include "series/reader.h"
#include "tests/support/support.h"

namespace qor::events::dstest {

using namespace std::chrono;

// Whole days since 1 January 1960, so 2 January 1960 gives 1.
inline double day_number(year_month_day d) {
    return static_cast<double>((sys_days{d} - sys_days{1960y / January / 1}).count());
}
// Seconds from midnight of 1 January 1960: 2 January 1960 at 01:00:00 gives 86400 + 3600 = 90000.
inline double datetime(year_month_day d, int h, int m, int s) { return day_number(d) * 86400 + h * 3600 + m * 60 + s; }

// Builds a key item whose length is the text's strlen, with the text copied into the name field of
// kNameMax characters.
inline EventKeyItem key(const char* text) {
    EventKeyItem k{};
    k.length = static_cast<int16_t>(std::strlen(text));
    strpadcpy(text, k.length, k.name, kNameMax);
    return k;
}

// One CSV file as rows of cells (quotes handled, no line breaks in cells).
struct Table {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
    // Finds the column by its header name; a missing column gives "<absent>", while a row or cell
    // past the end throws from at().
    std::string cell(std::size_t row, const std::string& column) const {
        for (std::size_t c = 0; c < header.size(); ++c)
            if (header[c] == column) return rows.at(row).at(c);
        return "<absent>";
    }
};

// Starts with one empty cell, so an empty line gives one empty cell and a trailing comma adds an
// empty last cell; quoted commas stay in the cell, a doubled quote inside quotes gives one quote,
// and carriage returns are dropped only outside quotes, so a,"b,""c""" splits into a and b,"c".
inline std::vector<std::string> split_csv(const std::string& line) {
    std::vector<std::string> out(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                out.back().push_back('"');
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                out.back().push_back(c);
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            out.emplace_back();
        } else if (c != '\r') {
            out.back().push_back(c);
        }
    }
    return out;
}

// The options of an output node.
struct OutOptions {
    // Copied onto the output node's int fields, each bool as 1 or 0.
    int32_t kalmark_mode = 0;
    bool condense = false;
    bool list = false;
    bool include_predefined = false;
};

class DsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The session's directory is kept in dir_, where data() writes members and text() reads
        // them.
        session_.open("qor-evds");
        dir_ = session_.dir();
    }
    void TearDown() override {
        // With QOR_DS_TRACE set, every message in the log is printed as (set,number) text before
        // the session closes.
        if (std::getenv("QOR_DS_TRACE") != nullptr)
            for (const auto& m : session_->log().messages())
                std::printf("(%d,%d) %s\n", m.set, m.number, m.text.c_str());
        // Open data sets are finished before the session closes.
        kernel::dataset::finish_open_data_sets(0);
        session_.close();
    }

    EventRepository* repo(int32_t kind = 0) {
        EventRepository* r = zevt_repo_new(nullptr);
        r->kind = kind;
        return r;
    }

    EventDataSetNode* node(HostDataSet* handle) {
        // Nodes are owned by nodes_, so the pointers handed out stay valid to the end of the test.
        nodes_.push_back(std::make_unique<EventDataSetNode>());
        EventDataSetNode* n = nodes_.back().get();
        // Zeroes the node so every option and the next link start cleared; the part is bound only
        // when a data set handle is given.
        std::memset(n, 0, sizeof *n);
        if (handle != nullptr) ztsdsinit(&n->part, handle);
        return n;
    }

    // Writes the repository into a data set with the node's options.
    void write(EventRepository* r, const std::string& name, OutOptions o = {}) {
        HostDataSet* h = kernel::dataset::open_name(name, kernel::dataset::Mode::Output);
        ASSERT_NE(h, nullptr);
        EventDataSetNode* n = node(h);
        n->kalmark_mode = o.kalmark_mode;
        n->condense = o.condense ? 1 : 0;
        n->list = o.list ? 1 : 0;
        n->include_predefined = o.include_predefined ? 1 : 0;
        // Columns are defined before any row is written, and the data set is closed after the
        // write.
        zevtds_define_columns(r, n);
        zevtds_write(r, n);
        kernel::dataset::close(h);
    }

    // Registers a data set as an input of the repository and binds it.
    EventDataSetNode* input(EventRepository* r, const std::string& name) {
        HostDataSet* h = kernel::dataset::open_name(name, kernel::dataset::Mode::Input);
        // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_NE(h, nullptr);
        EventDataSetNode* n = node(h);
        // Appends at the tail so inputs keep the order they were registered in, then binds the
        // repository's inputs.
        EventDataSetNode** tail = &r->inputs;
        while (*tail != nullptr) tail = &(*tail)->next;
        *tail = n;
        zevtds_bind_input(r);
        return n;
    }
    // Reads a data set into the repository (EVENTDATA IN=) and finalises.
    EventDataSetNode* read(EventRepository* r, const std::string& name, bool finalize = true) {
        EventDataSetNode* n = input(r, name);
        zevtds_read(r, n);
        // Passing false leaves the definitions as read, before finalising.
        if (finalize) zevt_finalize_all(r, nullptr);
        return n;
    }

    void write_file(const std::string& name, const std::string& text) const {
        // Binary mode keeps the text byte for byte, with no line end translation.
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    // Writes a data set from a header and CSV rows: a column whose name ends
    // in '$' is character (_LABEL_ of 256, any other of 32), the rest numeric.
    void data(const std::string& member, const std::string& header, const std::vector<std::string>& rows) const {
        // For the header NAME$,_LABEL_$,X the CSV header is NAME,_LABEL_,X and the schema lists
        // NAME as character of 32, _LABEL_ as character of 256 and X as numeric.
        std::string csv;
        std::string schema = "{\n  \"columns\": [\n";
        const std::vector<std::string> columns = split_csv(header);
        for (std::size_t i = 0; i < columns.size(); ++i) {
            std::string c = columns[i];
            const bool character = !c.empty() && c.back() == '$';
            if (character) c.pop_back();
            csv += (i ? "," : "") + c;
            schema += std::string(i ? ",\n" : "") + "    { \"name\": \"" + c + "\", \"type\": \"" +
                      (character ? "character\", \"length\": " + std::string(c == "_LABEL_" ? "256" : "32")
                                 : std::string("numeric\"")) +
                      " }";
        }
        schema += "\n  ]\n}\n";
        // The header and each row end with a line feed.
        csv += "\n";
        for (const auto& r : rows) csv += r + "\n";
        write_file(member + ".csv", csv);
        write_file(member + ".schema.json", schema);
    }
    // A date as a cell: its day number.
    static std::string d(year_month_day day) { return std::to_string(static_cast<int64_t>(day_number(day))); }
    std::string text(const std::string& member) const {
        std::ifstream in(dir_ / (member + ".csv"), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    Table table(const std::string& member) const {
        Table t;
        // Empty lines are skipped; the first nonempty line is the header and every later one a
        // row.
        std::istringstream in(text(member));
        std::string line;
        bool first = true;
        while (std::getline(in, line)) {
            if (line.empty()) continue;
            if (first) t.header = split_csv(line);
            else t.rows.push_back(split_csv(line));
            first = false;
        }
        return t;
    }
    // Defaults to message set 883.
    std::vector<kernel::IssuedMessage> messages(int32_t number) const { return messages(883, number); }
    std::vector<kernel::IssuedMessage> messages(int32_t set, int32_t number) const {
        std::vector<kernel::IssuedMessage> v;
        // Keeps only messages matching both set and number, in log order.
        for (const auto& m : session_->log().messages())
            if (m.set == set && m.number == number) v.push_back(m);
        return v;
    }

    static std::vector<std::string> names(const EventRepository* r) {
        std::vector<std::string> out;
        // Names in repository order, copied by length because they are not terminated.
        for (const EventDef* d = r->first; d != nullptr; d = d->next)
            out.emplace_back(d->name, static_cast<std::size_t>(d->name_length));
        return out;
    }
    static const EventDef* find(EventRepository* r, const char* name) {
        int32_t status = 0;
        int32_t n = 0;
        return zevt_find_nth(r, name, &n, &status);
    }
    static std::vector<double> values(const EventDef* d) { return {d->values, d->values + d->value_count}; }
    static std::vector<int32_t> groups(const EventDef* d) { return {d->group_sizes, d->group_sizes + d->group_count}; }

    std::filesystem::path dir_;
    testsupport::WorkSession session_;
    std::vector<std::unique_ptr<EventDataSetNode>> nodes_;
};

}  // namespace qor::events::dstest
