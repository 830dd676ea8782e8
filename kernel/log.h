// The kernel's log and its record of every message issued.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "host/catalog.h"

namespace qor::kernel {

// One substitution value of an issued message, as the module passed it.
struct MsgValue {
    char kind = 'i';       // i, f, s, 8, z, F (see host/catalog.h)
    int64_t i = 0;         // 'i'; the format identifier of 'F'
    double f = 0.0;        // 'f' and the value of 'F'
    std::string s;         // 's', '8', 'z'
};

struct IssuedMessage {
    int32_t set = 0;
    int32_t number = 0;
    char severity = 'N';   // N, W, E
    std::vector<MsgValue> values;
    std::string text;      // as formatted
};

class Log {
public:
    // Where log lines go (standard error by default; not owned).
    void set_stream(std::FILE* f) { stream_ = f; }
    // Messages are also written as JSON lines to this file when set.
    bool open_messages_file(const std::string& path);
    // Closes the messages file; false when it could not be written in full.
    bool close_messages_file();

    // Why a write to the log stream or the messages file failed (the first
    // failure's reason), or empty while every write succeeded.
    const std::string& log_write_error() const { return log_write_error_; }
    const std::string& messages_write_error() const { return messages_write_error_; }

    // Writes one line with its severity prefix (N, W, E or 0 for none).
    void line(char severity, std::string_view text);
    // Writes raw text (may hold several lines).
    void raw(std::string_view text);

    // Issues catalog message (set, number), reading its values from args by
    // the entry's signature. Unknown entries are logged as such.
    void issue(int32_t set, int32_t number, va_list args);
    // Formats catalog message (set, number) into text; fills values.
    bool format(int32_t set, int32_t number, va_list args, std::string& text, std::vector<MsgValue>& values,
                char& severity);
    // Issues a message whose values are already decoded (kernel's own use).
    void issue_values(int32_t set, int32_t number, std::vector<MsgValue> values);
    void issue_values(MsgId message, std::vector<MsgValue> values) {
        issue_values(message.set, message.number, std::move(values));
    }

    const std::vector<IssuedMessage>& messages() const { return messages_; }
    const std::vector<std::string>& lines() const {
        flush_group_note();
        return lines_;
    }
    void clear() {
        messages_.clear();
        lines_.clear();
        pending_group_note_.clear();
    }

    // The BY group the step is reading ("store=A, region=North"), or empty.
    // A message issued while it is set is followed by a note naming the
    // group, so that a user can find the rows it is about, and carries the
    // group in the messages file ("by_group"). The note waits for the notes
    // that only add to that message (catalog severity F): they come right
    // after it, and the group's note after them.
    void set_group(std::string group) {
        flush_group_note();
        group_ = std::move(group);
    }
    char resolved_severity(char letter) const;

    // Counts of errors and warnings issued so far.
    int errors() const { return errors_; }
    int warnings() const { return warnings_; }

private:
    void record(IssuedMessage m);
    // Writes a line without first writing the group note that waits.
    void put(char severity, std::string_view text) const;
    void flush_group_note() const;

    std::string group_;
    std::FILE* stream_ = stderr;
    std::FILE* messages_file_ = nullptr;
    mutable std::string log_write_error_;
    std::string messages_write_error_;
    std::vector<IssuedMessage> messages_;
    // The log's lines and counts grow as a waiting group note is written,
    // which reading the lines does too.
    mutable std::string pending_group_note_;
    mutable std::vector<std::string> lines_;
    mutable int errors_ = 0;
    mutable int warnings_ = 0;
};

// Formats a text of the kernel's printf dialect: %d/%i int, %ld int64, %f
// double, %s NUL-terminated text, %*s counted text (int length, address),
// %n new line, %% percent.
std::string format_dialect(const char* format, va_list args);

// Renders a double with the format of the given identifier (kernel/formats).
std::string render_formatted(int64_t format_id, double value);

// Shortest text that reads back to the same double (a whole number below
// 1e16 with all its digits); missing values as ".", "._" or ".A" to ".Z".
std::string number_text(double value);

}  // namespace qor::kernel
