#include "kernel/log.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "host/catalog.h"
#include "kernel/platform.h"

namespace qor::kernel {

namespace {

const catalog::Entry* lookup(int32_t set, int32_t number) {
    static const std::unordered_map<int64_t, const catalog::Entry*> index = [] {
        std::unordered_map<int64_t, const catalog::Entry*> m;
        for (const auto& e : catalog::kEntries) m.emplace((int64_t{e.set} << 32) | uint32_t(e.number), &e);
        return m;
    }();
    auto it = index.find((int64_t{set} << 32) | uint32_t(number));
    return it == index.end() ? nullptr : it->second;
}

// Notes of the front end that add to the message before them.
constexpr int32_t kFollowUpNoteSet = 9011;
// The notes that say where a statement or value is, each after the message it
// is about: the BY group note follows that message.
constexpr int32_t kPlaceNoteSet = 9012;

const char* prefix(char severity) {
    switch (severity) {
        case 'N': return "NOTE: ";
        case 'W': return "WARNING: ";
        case 'E': return "ERROR: ";
        default: return "";
    }
}

// Writes text and a new line to f and flushes it; the first failure's reason
// is kept in error.
void write_line(std::FILE* f, std::string_view text, std::string& error) {
    errno = 0;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fputc('\n', f) != EOF &&
                    std::fflush(f) == 0;
    if (!ok && error.empty()) error = errno != 0 ? std::strerror(errno) : "write failed";
}

std::string trim_right(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

}  // namespace

std::string number_text(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    if ((bits >> 48) == 0xFFFF) {
        const unsigned b5 = static_cast<unsigned>((bits >> 40) & 0xFF);
        if (b5 == 0xD2) return "._";
        if (b5 >= 0xA5 && b5 <= 0xBE) return std::string(".") + static_cast<char>(255 - b5);
        return ".";
    }
    if (std::isnan(value)) return ".";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char buf[400];
    // A whole number is shown with all its digits (7000000, not 7e+06) as
    // far as a double holds them exactly.
    const bool whole = std::fabs(value) < 1e16 && value == std::floor(value);
    auto r = whole ? std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed)
                   : std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

bool Log::open_messages_file(const std::string& path) {
    close_messages_file();
    messages_write_error_.clear();
    messages_file_ = platform::open_file(path, "w");
    return messages_file_ != nullptr;
}

bool Log::close_messages_file() {
    if (messages_file_ == nullptr) return messages_write_error_.empty();
    const bool closed = std::fclose(messages_file_) == 0;
    if (!closed && messages_write_error_.empty()) messages_write_error_ = std::strerror(errno);
    messages_file_ = nullptr;
    return messages_write_error_.empty();
}

void Log::line(char severity, std::string_view text) {
    flush_group_note();
    put(severity, text);
}

void Log::flush_group_note() const {
    if (pending_group_note_.empty()) return;
    const std::string note = std::move(pending_group_note_);
    pending_group_note_.clear();
    put('N', note);
}

void Log::put(char severity, std::string_view text) const {
    std::string l = prefix(severity);
    l.append(text);
    if (severity == 'E') ++errors_;
    if (severity == 'W') ++warnings_;
    lines_.push_back(l);
    if (stream_ != nullptr) write_line(stream_, l, log_write_error_);
}

// The severity a catalog letter gives in the log now: an error that fails
// one BY group is a warning while the step goes on with the next group.
char Log::resolved_severity(char letter) const {
    if (letter == 'T' || letter == 'F') return 'N';
    if (letter == 'G') return group_.empty() ? 'E' : 'W';
    if (letter == 'S') return 'E';
    return letter;
}

void Log::raw(std::string_view text) {
    std::string_view rest = text;
    while (!rest.empty()) {
        const auto nl = rest.find('\n');
        line(0, rest.substr(0, nl));
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
}

bool Log::format(int32_t set, int32_t number, va_list args, std::string& text, std::vector<MsgValue>& values,
                 char& severity) {
    const catalog::Entry* e = lookup(set, number);
    if (e == nullptr) {
        severity = 'E';
        text = "Message (" + std::to_string(set) + "," + std::to_string(number) + ") is not in the catalog.";
        return false;
    }
    severity = resolved_severity(e->severity);
    text.clear();
    for (const char* p = e->text; *p; ++p) {
        if (*p != '%') {
            text.push_back(*p);
            continue;
        }
        ++p;
        MsgValue v;
        v.kind = *p;
        switch (*p) {
            case '%': text.push_back('%'); continue;
            case 'i':
                v.i = va_arg(args, int64_t);
                text += std::to_string(v.i);
                break;
            case 'f':
                v.f = va_arg(args, double);
                text += number_text(v.f);
                break;
            case 's': {
                const int64_t n = va_arg(args, int64_t);
                const char* s = va_arg(args, const char*);
                if (s != nullptr && n > 0) v.s.assign(s, static_cast<std::size_t>(n));
                v.s = trim_right(v.s);
                text += v.s;
                break;
            }
            case '8': {
                const char* s = va_arg(args, const char*);
                if (s != nullptr) v.s.assign(s, 8);
                v.s = trim_right(v.s);
                text += v.s;
                break;
            }
            case 'z': {
                const char* s = va_arg(args, const char*);
                if (s != nullptr) v.s.assign(s, strnlen(s, 32));
                v.s = trim_right(v.s);
                text += v.s;
                break;
            }
            case 'F':
                v.i = va_arg(args, int64_t);
                v.f = va_arg(args, double);
                text += render_formatted(v.i, v.f);
                break;
            case '\0': --p; continue;
            default: text.push_back('%'); text.push_back(*p); continue;
        }
        values.push_back(std::move(v));
    }
    return true;
}

void Log::issue(int32_t set, int32_t number, va_list args) {
    IssuedMessage m;
    m.set = set;
    m.number = number;
    format(set, number, args, m.text, m.values, m.severity);
    record(std::move(m));
}

void Log::issue_values(int32_t set, int32_t number, std::vector<MsgValue> values) {
    IssuedMessage m;
    m.set = set;
    m.number = number;
    const catalog::Entry* e = lookup(set, number);
    m.severity = e == nullptr ? 'N' : resolved_severity(e->severity);
    std::size_t k = 0;
    for (const char* p = e == nullptr ? "" : e->text; *p; ++p) {
        if (*p != '%') {
            m.text.push_back(*p);
            continue;
        }
        ++p;
        if (*p == '%') {
            m.text.push_back('%');
            continue;
        }
        if (*p == '\0') break;
        if (k >= values.size()) continue;
        const MsgValue& v = values[k++];
        switch (v.kind) {
            case 'i': m.text += std::to_string(v.i); break;
            case 'f': m.text += number_text(v.f); break;
            case 'F': m.text += render_formatted(v.i, v.f); break;
            default: m.text += v.s; break;
        }
    }
    m.values = std::move(values);
    record(std::move(m));
}

void Log::record(IssuedMessage m) {
    // Every message of a BY group is followed by the group's name, except a
    // note that only adds to the message before it (set 9011, or an entry
    // of severity F) and an error that ends the whole step (severity S).
    // An error that ends the step is not the group's: the messages file
    // names no group for it either. The notes of severity F come right
    // after the message they add to, before its group's name.
    const catalog::Entry* e = group_.empty() ? nullptr : lookup(m.set, m.number);
    const bool ends_step = e != nullptr && e->severity == 'S';
    const bool adds = e != nullptr && e->severity == 'F';
    if (adds) put(m.severity, m.text);
    else line(m.severity, m.text);
    const bool no_group_note = m.set == kFollowUpNoteSet || m.set == kPlaceNoteSet || adds || ends_step;
    if (!group_.empty() && !no_group_note)
        pending_group_note_ = "The message above is for the BY group " + group_ + ".";
    if (messages_file_ != nullptr) {
        nlohmann::json j;
        j["set"] = m.set;
        j["number"] = m.number;
        j["severity"] = std::string(1, m.severity);
        auto vals = nlohmann::json::array();
        for (const auto& v : m.values) {
            switch (v.kind) {
                case 'i': vals.push_back(v.i); break;
                case 'f':
                    if (std::isfinite(v.f)) vals.push_back(v.f);
                    else vals.push_back(number_text(v.f));
                    break;
                case 'F': vals.push_back({{"format", v.i}, {"value", number_text(v.f)}}); break;
                default: vals.push_back(v.s); break;
            }
        }
        j["values"] = std::move(vals);
        j["text"] = m.text;
        if (!group_.empty() && !ends_step) j["by_group"] = group_;
        // Texts are the module's bytes: whatever is not UTF-8 is replaced
        // here, so that a bad byte never costs a message or the step.
        const std::string s = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        write_line(messages_file_, s, messages_write_error_);
    }
    messages_.push_back(std::move(m));
}

std::string format_dialect(const char* format, va_list args) {
    std::string out;
    if (format == nullptr) return out;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            out.push_back(*p);
            continue;
        }
        ++p;
        switch (*p) {
            case '%': out.push_back('%'); break;
            case 'n': out.push_back('\n'); break;
            case 'd':
            case 'i': out += std::to_string(va_arg(args, int)); break;
            case 'l':
                if (p[1] == 'd' || p[1] == 'i') {
                    ++p;
                    out += std::to_string(va_arg(args, int64_t));
                }
                break;
            case 'f': out += number_text(va_arg(args, double)); break;
            case 's': {
                const char* s = va_arg(args, const char*);
                out += s != nullptr ? s : "";
                break;
            }
            case '*':
                if (p[1] == 's') {
                    ++p;
                    const int n = va_arg(args, int);
                    const char* s = va_arg(args, const char*);
                    if (s != nullptr && n > 0) out.append(s, static_cast<std::size_t>(n));
                }
                break;
            case '\0': return out;
            default: out.push_back('%'); out.push_back(*p); break;
        }
    }
    return out;
}

}  // namespace qor::kernel
