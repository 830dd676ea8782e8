// The modules' side of the kernel services: the small wrappers every
// subsystem uses around host/services.h (memory shortage handling, status
// reports, the step allocator, the encoding descriptor, the context handles
// and the parse results hung in the run record).
#pragma once

#include <cstdint>
#include <cstring>

#include "host/host.h"
#include "host/parse.h"
#include "host/return_codes.h"
#include "host/services.h"

namespace qor::host {

// ---------------------------------------------------------------------------
// Text

// True when the kernel upper-cases and compares text itself: the host
// object's record at 104 leads (at its offset 24) to the encoding
// descriptor, active when its byte 72 is not 0.
inline bool encoding_active() {
    const EncodingRecord* r = g_host->encoding;
    if (r == nullptr) return false;
    const EncodingDescriptor* d = r->descriptor;
    return d != nullptr && d->active != 0;
}

// The kernel's 256-byte upper-case table.
inline const uint8_t* upcase_table() { return g_host->upcase; }

// Upper-cases a text in place: through the kernel when the encoding
// descriptor is active, else through the upper-case table.
inline void upcase(char* text, int64_t length) {
    if (length <= 0) return;
    if (encoding_active()) {
        host_nls_upcase(text, length);
        return;
    }
    const uint8_t* t = upcase_table();
    for (int64_t i = 0; i < length; ++i) text[i] = static_cast<char>(t[static_cast<uint8_t>(text[i])]);
}

// ---------------------------------------------------------------------------
// Memory

// The kernel's step allocator (a pool freed when the step ends).
inline MemPool* step_pool() { return g_host->step_alloc; }

inline void* step_alloc(int64_t bytes, int32_t flags) { return pool_alloc(g_host->step_alloc, bytes, flags); }
inline void step_free(void* block, int64_t size, int32_t flags) {
    pool_free(g_host->step_alloc, block, size, flags);
}

// ---------------------------------------------------------------------------
// Statuses

// Reports a negative status of another service through the kernel.
inline void report_status(int32_t status) { host_msg_status(0, status); }

// ---------------------------------------------------------------------------
// Run records and context handles

// The run record that callback binding works on: the first word of the
// record the selector at 448 points to (the run record's own first word
// when there is no selector); 1 means the host's run record, any other
// value is the address of the record to use.
inline HostRunRecord* binding_run_record() {
    const int64_t* selector = g_host->run_selector != nullptr ? g_host->run_selector : &g_host->run->first_word;
    const int64_t word = *selector;
    return word == 1 ? g_host->run : reinterpret_cast<HostRunRecord*>(word);
}

inline void* binding_context() { return binding_run_record()->context; }

// The second record of the run record's parse chain (R1 at 72, R1 + 80).
inline uint8_t* parse_chain_record() {
    auto* r1 = static_cast<uint8_t*>(g_host->run->parse_chain);
    uint8_t* r2 = nullptr;
    std::memcpy(&r2, r1 + kRunChainR1ToR2, sizeof r2);
    return r2;
}

// The step's parse results, hung at offset 160 of the chain's second record.
inline ParseResults* parse_results() {
    ParseResults* pr = nullptr;
    std::memcpy(&pr, parse_chain_record() + kRunChainResults, sizeof pr);
    return pr;
}

inline void set_parse_results(ParseResults* pr) {
    std::memcpy(parse_chain_record() + kRunChainResults, &pr, sizeof pr);
}

}  // namespace qor::host
