// Shared set-up of the data-set tests: a session with a fresh WORK
// directory, file helpers, and the module's side of the record protocol.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/dataset.h"
#include "host/parse.h"
#include "host/records.h"
#include "host/services.h"
#include "kernel/dataset/datasets.h"
#include "kernel/platform.h"
#include "kernel/session.h"
#include "tests/support/support.h"

namespace qor::kernel::testing {

using testsupport::ColumnSpec;
using testsupport::describe;

class DataSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        session_.open("qor-ds");
        dir_ = session_.dir();
    }
    void TearDown() override {
        session_.close();
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    void write_file(const std::string& name, const std::string& text) const {
        std::ofstream(path(name), std::ios::binary) << text;
    }
    std::string read_file(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(dir_ / name); }
    // Files of the directory, hidden ones included.
    std::vector<std::string> files() const {
        std::vector<std::string> v;
        // The library's lock file, made by the first run that locks it, is
        // none of its data.
        for (const auto& e : std::filesystem::directory_iterator(dir_))
            if (e.path().filename() != ".qor.lock") v.push_back(e.path().filename().string());
        std::sort(v.begin(), v.end());
        return v;
    }
    // Messages issued so far with this set and number.
    std::vector<IssuedMessage> messages(int32_t set, int32_t number) const {
        std::vector<IssuedMessage> v;
        for (const auto& m : session_->log().messages())
            if (m.set == set && m.number == number) v.push_back(m);
        return v;
    }

    std::filesystem::path dir_;
    testsupport::WorkSession session_;
};

inline HostDataSet* open_in(const std::string& name) { return dataset::open_name(name, dataset::Mode::Input); }
inline HostDataSet* open_out(const std::string& name) { return dataset::open_name(name, dataset::Mode::Output); }

inline uint64_t bits(double v) {
    uint64_t b;
    std::memcpy(&b, &v, 8);
    return b;
}
inline double from_bits(uint64_t b) {
    double v;
    std::memcpy(&v, &b, 8);
    return v;
}

// The module's side of the record protocol, through the host's record moves
// the modules use: reads the next record of the current group (either read
// path) and moves it into the bound buffers (either move path). False at the
// end.
inline bool module_read(HostDataSetPart& part) {
    if (host::read_next_record(part) == nullptr) return false;
    host::cursor_get_row(static_cast<HostCursor*>(part.cursor));
    return true;
}

// Writes one row of an output: the bound buffers moved into its record
// (either move path), then the record written.
inline int32_t module_write(HostDataSet* out, void* writer) {
    host::cursor_put_row(static_cast<HostCursor*>(writer));
    HostDataSetPart part{};
    part.request.handle = out;
    const int32_t st = out->routines->write(&part);
    out->status = st;
    if (st != 0 || (out->flags & kDsFlagAlwaysStatus) != 0) return host::host_rec_status(&part, st, 4);
    return st;
}

// The exit status of a child that could not become another user.
inline constexpr int kCannotBecomeUser = 126;

// A child process of the user `uid` (the administrator's tests; 0 keeps
// the administrator) with the umask `mask`, that runs `run`: its pid. It
// exits 0 when `run` recorded no failure.
template <typename F>
pid_t start_as(uid_t uid, mode_t mask, F run) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::umask(mask);
        if (uid != 0 && (::setgid(uid) != 0 || ::setuid(uid) != 0)) ::_exit(kCannotBecomeUser);
        run();
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    return child;
}

// The exit status of a child; -1 where it did not exit.
inline int status_of(pid_t child) {
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs `run` in a child process as start_as does; the child's exit status.
template <typename F>
int as_user(uid_t uid, mode_t mask, F run) {
    return status_of(start_as(uid, mask, run));
}

// Steps that write whole outputs, for the tests of their commit.
class OutputVersionsTest : public DataSetTest {
protected:
    // Writes version 1 (column a) or 2 (columns a and b, other values) of
    // `names` in one step, `rows` rows each; the step's return code.
    int32_t write_version(const std::vector<std::string>& names, int version, int rows) {
        return session_->run_kernel_step("TEST", [&] {
            std::vector<std::pair<HostDataSet*, void*>> outs;
            double a = 0, b = 0;
            for (const std::string& name : names) {
                HostDataSet* out = open_out(name);
                ASSERT_NE(out, nullptr) << name;
                void* w = nullptr;
                ASSERT_EQ(host::host_ds_def_begin(out, 2, 32, &w), 0);
                const ColumnSpec sa{"a"}, sb{"b"};
                HostVarDesc da = describe(sa), db = describe(sb);
                ASSERT_EQ(host::host_ds_def_add(w, &da, 0, &a, 8, 0, 0), 0);
                if (version == 2) { ASSERT_EQ(host::host_ds_def_add(w, &db, 0, &b, 8, 0, 0), 0); }
                host::host_ds_def_end(w);
                outs.emplace_back(out, w);
            }
            for (int i = 0; i < rows; ++i) {
                a = version * 1000 + i;
                b = -i;
                for (auto& [out, w] : outs) module_write(out, w);
            }
            host::step_exit(0);
        });
    }
    // The version a data set's pair holds (its CSV and sidecar alike), 0
    // where they differ or one is missing.
    int version(const std::string& stem) const {
        if (!exists(stem + ".csv") || !exists(stem + ".schema.json")) return 0;
        const std::string csv = read_file(stem + ".csv");
        const std::string header = csv.substr(0, csv.find('\n'));
        const int by_csv = header == "a" ? 1 : header == "a,b" ? 2 : 0;
        const std::string schema = read_file(stem + ".schema.json");
        const int by_schema = schema.find("\"b\"") != std::string::npos ? 2 : 1;
        return by_csv == by_schema ? by_csv : 0;
    }
    // Opens the data set for reading (which settles what it may); whether
    // it opened.
    bool opens(const std::string& name) {
        bool opened = false;
        session_->run_kernel_step("READ", [&] {
            if (HostDataSet* in = open_in(name)) {
                opened = true;
                dataset::close(in);
            }
            host::step_exit(0);
        });
        return opened;
    }
    // A data set's CSV and sidecar, as one text.
    std::string pair(const std::string& stem) const {
        return (exists(stem + ".csv") ? read_file(stem + ".csv") : "(no csv)") + "|" +
               (exists(stem + ".schema.json") ? read_file(stem + ".schema.json") : "(no sidecar)");
    }
    bool logged_error() const {
        for (const auto& m : session_->log().messages())
            if (m.severity == 'E') return true;
        return false;
    }
    // Writes version 2 of `names` in a child process that ends (as a kill
    // would) at the `at`th file operation of the step, counted from 1;
    // whether it ended there.
    bool write_version_ended_at(const std::vector<std::string>& names, int at, int rows) {
        const pid_t child = ::fork();
        if (child == 0) {
            end_at_ = at;
            platform::set_fault_hook(&end_here);
            write_version(names, 2, rows);
            ::_exit(3);
        }
        int status = 0;
        return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    static inline int end_at_ = 0;
    static bool end_here(const char*, const std::string&) {
        static int operations = 0;
        if (++operations == end_at_) ::_exit(0);
        return false;
    }
};

inline std::string field(const char* p, std::size_t n) {
    std::string s(p, n);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

}  // namespace qor::kernel::testing
