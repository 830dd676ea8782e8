// The parser's custom-action callback for statement value lists.
#pragma once

#include <cstdint>

namespace qor::events {

// Called by the kernel's parser for every custom action; returns 0.
int32_t zevt_parse_callback(void* ignored, void* token, void* action);

}  // namespace qor::events
