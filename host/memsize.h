// MEMSIZE, the memory a step may use: its default, and the error that a
// step's work would go beyond it. The kernel holds the value; the modules
// read it through host_mem_available and end the step, with this error,
// where work they hold to it would not fit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/messages.h"
#include "host/services.h"

namespace qor::host {

inline constexpr char kMemsizeOption[] = "MEMSIZE";

// The value when the option is not set, in bytes and as a user writes it.
inline constexpr int64_t kMemsizeDefault = int64_t{1} << 31;
inline constexpr char kMemsizeDefaultText[] = "2G";

// MEMSIZE as the user wrote it, or the default's text.
inline std::string memsize_text(const char* option_value) {
    if (option_value != nullptr && option_value[0] != '\0') return option_value;
    return kMemsizeDefaultText;
}

// The most a step is given, whatever MEMSIZE says: the kernel reports the
// memory available as a 32-bit count (host_mem_available).
inline constexpr int64_t kMemsizeMost = INT32_MAX;

// Says that `what` would take `bytes` (INT64_MAX: more than can be
// counted), more than any MEMSIZE gives a step, so that raising it does not
// help.
inline void memsize_beyond_any(std::string_view what, int64_t bytes) {
    const std::string memsize = memsize_text(host_opt_get(kMemsizeOption, nullptr));
    const std::string amount = bytes == INT64_MAX ? "more than " + std::to_string(kMemsizeMost) + " bytes"
                                                  : std::to_string(bytes) + " bytes";
    msg<msgid::kMemsizeBeyondAny>(Text{memsize.data(), static_cast<int64_t>(memsize.size())},
                                  Text{what.data(), static_cast<int64_t>(what.size())},
                                  Text{amount.data(), static_cast<int64_t>(amount.size())}, kMemsizeMost);
}

// Says that `what` (for instance "the 4000000 repetitions of definition e
// over PERIOD=SECOND") would take `bytes`, more than MEMSIZE gives the
// step, and what to do. The caller then ends the step (the message names
// no BY group: the step reads none after it).
inline void memsize_reached(std::string_view what, int64_t bytes) {
    if (bytes > kMemsizeMost) {
        memsize_beyond_any(what, bytes);
        return;
    }
    const std::string memsize = memsize_text(host_opt_get(kMemsizeOption, nullptr));
    msg<msgid::kMemsizeReached>(Text{memsize.data(), static_cast<int64_t>(memsize.size())},
                                Text{what.data(), static_cast<int64_t>(what.size())}, bytes);
}

// The same where what is asked for (`bytes`) comes beside what the step
// may keep from before, so that MEMSIZE must be at least `need` to give it
// (at most the most a step is given).
inline void memsize_reached(std::string_view what, int64_t bytes, int64_t need) {
    if (bytes > kMemsizeMost) {
        memsize_beyond_any(what, bytes);
        return;
    }
    if (need > kMemsizeMost) need = kMemsizeMost;
    const std::string memsize = memsize_text(host_opt_get(kMemsizeOption, nullptr));
    msg<msgid::kMemsizeReachedNeed>(Text{memsize.data(), static_cast<int64_t>(memsize.size())},
                                    Text{what.data(), static_cast<int64_t>(what.size())}, bytes, need);
}

}  // namespace qor::host
