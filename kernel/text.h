#pragma once

#include <cstdint>

namespace qor::kernel {

// Fills the 256-byte upper-case and character-class tables of the session
// encoding, UTF-8: ASCII letters fold, every other byte stays as it is.
void build_text_tables(uint8_t* upcase, uint8_t* classes);

// Integer text with optional sign and surrounding blanks; 0 when it reads.
int32_t text_to_number(const char* text, int32_t length, int32_t zero, int32_t* second_out, int32_t* value_out);

}  // namespace qor::kernel
