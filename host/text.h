// Fixed-width text helpers and running maxima, used by every layer.
//
// Names, labels, keywords and format names are blank-padded fields or a
// pointer with an explicit length, almost never NUL-terminated. Trailing
// blanks never carry meaning; bytes compare as unsigned values.
#pragma once

#include <cstdint>


namespace qor {

// ---------------------------------------------------------------------------
// Copying and output

// Copies min(length, width) bytes of source into the field and blanks the
// rest of the field. Source and field may overlap.
void strpadcpy(const char* source, int32_t length, char* field, int32_t width);

// size >= 0: copies min(length, size) bytes and blanks up to size (a null
// source gives size blanks). size < 0: copies at most -size - 1 bytes and a
// NUL after them (a null source gives a single NUL). Returns the bytes
// copied. Overlap allowed.
int32_t strcpyout(const char* source, int32_t length, char* destination, int32_t size);

// Decimal digits of value (a leading "-" when negative), no terminator, at
// most 11 characters; returns the number written.
int32_t itodec(int32_t value, char* destination);

// ---------------------------------------------------------------------------
// Searching and measuring

// Index of the first byte equal to the low 8 bits of `byte`, else -1.
int32_t memidx(const void* buffer, int32_t length, int32_t byte);

// Index of the first occurrence of text in buffer (exact bytes), else -1.
// A text length of 0 gives 0; a negative text length means the text is
// NUL-terminated (a null text then gives 0).
int32_t strfind(const char* buffer, int32_t buffer_length, const char* text, int32_t text_length);

// 1 when every byte of the buffer equals value (0 to 255), else 0; an
// empty buffer gives 1.
int32_t memall(int32_t value, const void* buffer, int32_t length);

// Length of the text without trailing blanks (0x20 only).
uint64_t strtrimlen(const char* text, uint64_t length);

// ---------------------------------------------------------------------------
// Comparing. The three-way forms order the texts as if the shorter were
// padded with blanks; the result is 0, or -(i + 1) / i + 1 at the first
// difference i.

int64_t strpadcmp(const char* a, int64_t la, const char* b, int64_t lb);

// Case-insensitive through the upper-case table; with the encoding
// descriptor in force the kernel compares (the reference is for the kernel
// only; callers pass null). Callers rely only on the sign.
int32_t strpadcasecmp(const char* a, int32_t la, const char* b, int32_t lb, void* reference);

// 1 when the texts have the same length and are equal ignoring case, else
// 0 (trailing blanks count here).
int32_t strcaseeq(const char* a, int32_t la, const char* b, int32_t lb);

// ---------------------------------------------------------------------------
// Justifying

// Moves the content of a blank-padded field (first to last non-blank) to
// the left ('L'/'l'), right ('R'/'r') or centre ('C'/'c', the odd spare
// blank on the right); any other letter only measures. The outputs (each
// may be null) receive the content length and its offset in the field.
void strjustify(char* field, int32_t width, char letter, int32_t* content_length, int32_t* offset);

// strjustify without the offset output; returns the content length.
int32_t strjustlen(char* field, int32_t width, char letter);

// A value as a message shows it: at most `width` bytes of text into out,
// each control byte (a NUL among them) as '?', so that the log never holds
// one. Returns the bytes written.
int32_t strshown(const char* text, int64_t length, char* out, int32_t width);

// ---------------------------------------------------------------------------
// Integers. The step's return code is only ever raised through imax.

constexpr int32_t imax(int32_t a, int32_t b) { return a > b ? a : b; }
constexpr int32_t imin(int32_t a, int32_t b) { return a < b ? a : b; }

}  // namespace qor
