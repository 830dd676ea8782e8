// The most values one timing range may give: the RANGEMAX system option.
// The statement parser and the definitions read from data sets read it by
// the one rule here.
#pragma once

#include <charconv>
#include <cstdint>
#include <string_view>

namespace qor::host {

inline constexpr char kRangeLimitOption[] = "RANGEMAX";

// The limit when the option is not set or does not read as a positive count.
inline constexpr int64_t kDefaultRangeLimit = 1000000;

// The limit an option text gives: the integer it begins with when that is
// positive, else the default.
inline int64_t range_limit_of(std::string_view text) {
    int64_t n = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), n);
    return r.ec == std::errc() && n > 0 ? n : kDefaultRangeLimit;
}

}  // namespace qor::host
