// Helpers every test folder shares: a fresh scratch folder, a kernel
// session over one, running a step to its exit, the ordinary missing value
// by its bits, and host variable descriptors.
#pragma once

#include <bit>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include <unistd.h>

#include <gtest/gtest.h>

#include "host/calls.h"
#include "host/dataset.h"
#include "kernel/session.h"

namespace qor::testsupport {

// A new empty folder under the system's temporary folder, named
// PREFIX-PROCESS-N so that tests running side by side never share one.
inline std::filesystem::path fresh_dir(const std::string& prefix) {
    static int counter = 0;
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                (prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// A kernel session whose WORK library is a fresh folder, with its log kept
// off the terminal. A fixture opens it in SetUp and closes it in TearDown
// (the session goes first, then the folder); between the two it is used as
// a pointer to the session.
class WorkSession {
public:
    void open(const std::string& prefix) {
        dir_ = fresh_dir(prefix);
        session_ = std::make_unique<kernel::Session>();
        session_->work_dir = dir_.string();
        session_->log().set_stream(nullptr);
    }
    void close() {
        session_.reset();
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    ~WorkSession() { close(); }
    kernel::Session* operator->() const { return session_.get(); }
    kernel::Session& operator*() const { return *session_; }
    const std::filesystem::path& dir() const { return dir_; }

private:
    std::filesystem::path dir_;
    std::unique_ptr<kernel::Session> session_;
};

// Runs f, which must end the step: the return code and flags it ends with
// (a test failure when it returns).
template <typename F>
std::pair<int32_t, int32_t> step_end(F f) {
    try {
        f();
    } catch (const kernel::StepExit& e) {
        return {e.rc, e.flags};
    }
    ADD_FAILURE() << "the step did not end";
    return {0, 0};
}

// Runs f; the return code of the step exit it ends with, or -1 when it
// returns.
template <typename F>
int32_t exit_code(F f) {
    try {
        f();
    } catch (const kernel::StepExit& e) {
        return e.rc;
    }
    return -1;
}

// The ordinary missing value ".", by its bits (not by the code's helpers).
inline bool is_dot(double v) { return std::bit_cast<uint64_t>(v) == 0xFFFFD10000000000ull; }

// A descriptor for an output column.
struct ColumnSpec {
    ColumnSpec(std::string n, bool num = true, int32_t len = 8, std::string l = {}, std::string f = {}, int16_t w = 0)
        : name(std::move(n)), numeric(num), length(len), label(std::move(l)), format(std::move(f)), width(w) {}
    std::string name;
    bool numeric;
    int32_t length;
    std::string label;
    std::string format;
    int16_t width;
};
// The descriptor points into the column description, which must outlive it.
inline HostVarDesc describe(ColumnSpec&&) = delete;
inline HostVarDesc describe(const ColumnSpec& s) {
    HostVarDesc d;
    host::host_var_desc_init(&d);
    d.type = s.numeric ? kVarNumeric : kVarCharacter;
    d.length = s.numeric ? 8 : s.length;
    d.name = s.name.c_str();
    d.name_length = static_cast<int16_t>(s.name.size());
    d.label = s.label.c_str();
    d.label_length = static_cast<int16_t>(s.label.size());
    d.format_name = s.format.c_str();
    d.format_name_length = static_cast<int16_t>(s.format.size());
    d.format_width = s.width;
    return d;
}

}  // namespace qor::testsupport
