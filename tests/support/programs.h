// Whole programs run by a test: the dates they are written with, a run in a
// session of its own, and the CSV files their steps write, read back.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kernel/log.h"
#include "kernel/program.h"
#include "kernel/session.h"

namespace qor::testsupport {

// A day as a CSV file writes it: 2023-02-15.
inline std::string iso_date(std::chrono::sys_days d) {
    const std::chrono::year_month_day ymd{d};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    return text;
}

// A day as a program's date literal: '15FEB2023'D.
inline std::string date_literal(std::chrono::sys_days d) {
    static const char* const months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    const std::chrono::year_month_day ymd{d};
    char text[24];
    std::snprintf(text, sizeof text, "'%02u%s%04d'D", static_cast<unsigned>(ymd.day()),
                  months[static_cast<unsigned>(ymd.month()) - 1], static_cast<int>(ymd.year()));
    return text;
}

// A data set read back: its header and rows, each cell as written.
struct CsvTable {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
    // The header's column of that name, or -1.
    int column(const std::string& name) const {
        for (std::size_t i = 0; i < header.size(); ++i)
            if (header[i] == name) return static_cast<int>(i);
        return -1;
    }
};

// The cells of one line, split at every comma (no quoting).
inline std::vector<std::string> split_csv_line(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream in(line);
    std::string cell;
    while (std::getline(in, cell, ',')) out.push_back(cell);
    return out;
}

// A CSV file: its first line the header, then its lines that are not
// empty; an empty table where the file cannot be read.
inline CsvTable read_csv(const std::filesystem::path& path) {
    CsvTable t;
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line)) return t;
    t.header = split_csv_line(line);
    while (std::getline(in, line))
        if (!line.empty()) t.rows.push_back(split_csv_line(line));
    return t;
}

// Runs a program as a whole in a session of its own: its WORK library the
// folder `dir`, its modules those of the build (QOR_BIN_DIR), its log kept
// off the terminal. The program must parse (a test failure otherwise).
// `after` is handed the session's log once the program ended. The
// program's exit status.
template <typename F>
int run_program_in(const std::filesystem::path& dir, const std::string& text, F after) {
    kernel::Session s;
    s.module_dirs = {QOR_BIN_DIR};
    s.work_dir = dir.string();
    s.log().set_stream(nullptr);
    kernel::Program p;
    std::string error;
    EXPECT_TRUE(kernel::parse_program(text, p, error)) << error;
    const int status = kernel::run_program(s, p);
    after(s.log());
    return status;
}

inline int run_program_in(const std::filesystem::path& dir, const std::string& text) {
    return run_program_in(dir, text, [](const kernel::Log&) {});
}

}  // namespace qor::testsupport
