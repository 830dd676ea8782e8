// Message services: catalog messages, formatted texts, raw texts, kernel
// statuses, the internal-error log and the kernel's printf dialect.
#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>

#include "host/catalog.h"
#include "host/vocabulary.h"
#include "kernel/ds_status.h"
#include "kernel/extension.h"
#include "kernel/session.h"

namespace qor::kernel {

namespace {

// Reads the message's values from the variable arguments by the catalog entry's signature; the
// context pointer of the _ctx form below is ignored.
void svc_msg_issue(int32_t set, int32_t number, ...) {
    va_list ap;
    va_start(ap, number);
    session().log().issue(set, number, ap);
    va_end(ap);
}

void svc_msg_issue_ctx(void*, int32_t set, int32_t number, ...) {
    va_list ap;
    va_start(ap, number);
    session().log().issue(set, number, ap);
    va_end(ap);
}

// Copies at most size bytes and adds no terminating NUL. The result is the count copied, so a
// 50-byte text put into a 20-byte buffer returns 20.
int32_t put_text(char* buffer, int32_t size, const std::string& text) {
    if (buffer == nullptr || size <= 0) return 0;
    const auto n = static_cast<int32_t>(std::min<std::size_t>(text.size(), static_cast<std::size_t>(size)));
    std::memcpy(buffer, text.data(), static_cast<std::size_t>(n));
    return n;
}

int32_t format_into(char* buffer, int32_t size, int32_t set, int32_t number, va_list ap) {
    std::string text;
    std::vector<MsgValue> values;
    char sev;
    // Only the text is used; the decoded values and the severity are dropped.
    session().log().format(set, number, ap, text, values, sev);
    return put_text(buffer, size, text);
}

int32_t svc_msg_format(char* buffer, int32_t size, int32_t set, int32_t number, ...) {
    va_list ap;
    va_start(ap, number);
    const int32_t n = format_into(buffer, size, set, number, ap);
    va_end(ap);
    return n;
}

int32_t svc_msg_format_ctx(void*, char* buffer, int32_t size, int32_t set, int32_t number, ...) {
    va_list ap;
    va_start(ap, number);
    const int32_t n = format_into(buffer, size, set, number, ap);
    va_end(ap);
    return n;
}

// Vocabulary texts of vocab::kSet are looked up first, then the catalog. An unknown pair yields an
// empty text and -1. The pointer returned is the table's own text, not a copy.
int32_t svc_msg_text(int32_t set, int32_t number, const char** text_out, int32_t* length_out) {
    if (set == vocab::kSet) {
        if (const vocab::Text* t = vocab::find(number)) {
            if (text_out != nullptr) *text_out = t->text;
            if (length_out != nullptr) *length_out = t->length;
            return 0;
        }
    }
    for (const auto& e : catalog::kEntries) {
        if (e.set == set && e.number == number) {
            if (text_out != nullptr) *text_out = e.text;
            if (length_out != nullptr) *length_out = static_cast<int32_t>(std::strlen(e.text));
            return 0;
        }
    }
    if (text_out != nullptr) *text_out = "";
    if (length_out != nullptr) *length_out = 0;
    return -1;
}

// Maps a kernel status to an entry of message set 9001. Any status not listed falls to entry 8,
// the only entry issued with the status itself as its value.
int32_t status_entry(int32_t status) {
    switch (static_cast<uint32_t>(status)) {
        case 0x80000803u: return 1;
        case 0x80000805u: return 2;
        case 0x8001C80Bu: return 3;
        case 0x8000080Bu: return 4;
        case 0x803FC009u: return 5;
        case 0x8001F82Du: return 6;
        case 0x801u: return 7;
        // Data-set services that logged their reason when they failed.
        case static_cast<uint32_t>(dataset::kStatusNotFound):
        case static_cast<uint32_t>(dataset::kStatusBadName):
        case static_cast<uint32_t>(dataset::kStatusTypeMismatch): return 9;
        default: return 8;
    }
}

void svc_msg_status(int32_t, int32_t status) {
    // The counter grows on every call, including the repeats suppressed below.
    ++extensions(session()).counters.status_lines;
    // Within a step a status is told once: an operation repeated for every
    // value would otherwise repeat the same line.
    if (StepState* step = session().step()) {
        // insert returns false when the same status was already told in this step.
        if (!step->issued_once.insert("status " + std::to_string(status)).second) return;
    }
    const int32_t n = status_entry(status);
    std::vector<MsgValue> v;
    if (n == 8) v.push_back(MsgValue{'i', status, 0.0, {}});
    session().log().issue_values(9001, n, std::move(v));
}

void svc_internal_error(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    // The text is formatted in the kernel's dialect and passed whole as the message's single
    // string value.
    const std::string text = format_dialect(format, ap);
    va_end(ap);
    session().log().issue_values(msgid::kInternalError, {MsgValue{'s', 0, 0.0, text}});
}

void svc_log_printf(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    const std::string text = format_dialect(format, ap);
    va_end(ap);
    // Written through Log::raw, so it gets no severity prefix and no catalog entry.
    session().log().raw(text);
}

int32_t svc_snprintf(char* buffer, int32_t size, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    const std::string text = format_dialect(format, ap);
    va_end(ap);
    // With no buffer, the full length is returned so that a caller can size one. Otherwise the
    // text is cut to size - 1 bytes, terminated, and the count copied is returned: "hello" into a
    // 3-byte buffer gives "he" and 2.
    if (buffer == nullptr || size <= 0) return static_cast<int32_t>(text.size());
    const auto n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<int32_t>(n);
}

// A null text is logged as an empty one.
void svc_log_trace(void*, const char* text) { session().log().raw(text != nullptr ? text : ""); }

}  // namespace

// Registers each service with the session so that modules calling the host interface reach these
// functions.
void install_message_services(Session& s) {
    s.provide<svc::host_msg_issue>(&svc_msg_issue);
    s.provide<svc::host_msg_issue_ctx>(&svc_msg_issue_ctx);
    s.provide<svc::host_msg_format>(&svc_msg_format);
    s.provide<svc::host_msg_format_ctx>(&svc_msg_format_ctx);
    s.provide<svc::host_msg_text>(&svc_msg_text);
    s.provide<svc::host_msg_status>(&svc_msg_status);
    s.provide<svc::host_internal_error>(&svc_internal_error);
    s.provide<svc::host_log_printf>(&svc_log_printf);
    s.provide<svc::host_snprintf>(&svc_snprintf);
    s.provide<svc::host_log_trace>(&svc_log_trace);
}

}  // namespace qor::kernel
