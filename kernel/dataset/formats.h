// The kernel's format and informat registry: 32-bit identifiers, lookup by
// name, the name field of an identifier and the rendering of values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/host.h"
#include "kernel/dataset/values.h"

namespace qor::kernel::formats {

// Categories (HostFormatRecord::category).
inline constexpr int32_t kCatNumeric = kFormatCategoryNumeric;
inline constexpr int32_t kCatDate = kFormatCategoryDate;
inline constexpr int32_t kCatTime = kFormatCategoryTime;
inline constexpr int32_t kCatDatetime = kFormatCategoryDatetime;
inline constexpr int32_t kCatCharacter = kFormatCategoryCharacter;

struct Format {
    int32_t id;
    const char* name;
    char kind;             // 'F' format, 'I' informat
    int16_t width;         // default width
    int16_t short_width;   // short form (two-digit years)
    int16_t min_width;
    int16_t max_width;
    int32_t category;
    HostFormatRecord record;
    char padded[32];       // name, blank-padded (host_fmt_name)
};

// Finds a format ('F') or informat ('I') by name (case-insensitive,
// trailing blanks ignored); null when unknown.
const Format* find(std::string_view name, char kind = 'F');
// The format of an identifier; null when unknown (0 and 99 are never used).
const Format* by_id(int32_t id);
// A sentence that names the formats known (FORMAT= and sidecars), by the
// values they show: "The formats known are ...".
std::string known_text();

// Value kind of a column with this format (dates, times and datetimes are
// written in ISO 8601).
dataset_values::Kind value_kind(const Format* f);

// The widest width and the most decimals a format may be given.
inline constexpr int kMaxWidth = 32767;
inline constexpr int kMaxDecimals = 99;

// Splits "NAME", "NAMEw.", "NAMEw.d" into its parts; width/decimals 0
// when absent. False when the text is not of that shape or the width or
// the decimals are beyond their largest (they then read as just beyond it,
// whatever digits follow).
bool split_spec(std::string_view spec, std::string& name, int& width, int& decimals);

// Renders a value with a format: width 0 = the format's default; the text
// is right-aligned in the width (left when left is set). Missing values
// show as their code. A value the format cannot show falls back to a plain
// number.
std::string render(const Format* f, double value, int width = 0, int decimals = -1, bool left = false);
// The text without padding (messages).
std::string render_trimmed(int32_t id, double value);

// Reads a text with an informat (INT, DATE, DATETIME). False when the text
// cannot be read.
bool read(const Format* f, std::string_view text, int32_t year_cutoff, double& out);

}  // namespace qor::kernel::formats
