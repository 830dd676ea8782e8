// Lists in option slots: numeric lists (count at slot+8, items at +16),
// whose capacity is kept here because the custom-action callback edits the
// count directly, and name lists (chains of string blocks).
#pragma once

#include <cstdint>
#include <string_view>

#include "host/parse.h"

namespace qor::kernel::parser {

// Appends one zeroed item; returns its index, -1 when memory ran out, -2
// for a bad request.
int32_t list_add(OptionSlot* slot, int32_t item_size);
// Appends a double to a numeric list; false when memory ran out.
bool list_add_number(OptionSlot* slot, double value);
// Appends a name to a name list; false when memory ran out.
bool name_list_add(OptionSlot* slot, std::string_view name);
// Empties a list slot (count 0, no items).
void list_reset(OptionSlot* slot);
// Forgets every list's capacity (at the start of each parse).
void lists_forget();

// A zeroed block of the step (or, outside a step, the session).
void* parser_alloc(int64_t bytes);

}  // namespace qor::kernel::parser
