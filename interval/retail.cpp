// Retail calendars by whole weeks over one 400-year cycle of ISO years.
#include <array>

#include "interval/detail.h"

namespace qor::intv {

namespace {

// Week indexes run across the whole 400-year cycle, so cycle year y's weeks begin at
// kIsoCycle.first[y]; month indexes are 12 * year + month, counted from 0.
RetailCycle build(int pattern) {
    RetailCycle t{};
    for (int32_t year = 0; year < 400; ++year) {
        const int32_t first = kIsoCycle.first[year];
        const int32_t weeks = kIsoCycle.first[year + 1] - first;  // 52 or 53
        for (int32_t w = 1; w <= weeks; ++w) {
            // kRetailMonths gives 1-based months, so a week in retail month 3 of cycle year 1 gets
            // index 12 + 3 - 1 = 14.
            t.month[first + w - 1] = static_cast<int16_t>(12 * year + kRetailMonths.month[pattern][w] - 1);
        }
        for (int32_t m = 0; m < 12; ++m) {
            t.first_week[12 * year + m] = static_cast<int16_t>(first + kRetailStart[pattern][m]);
        }
    }
    return t;
}

}  // namespace

const RetailCycle& retail_cycle(int pattern) {
    // All three tables are built on the first call; pattern must be 0, 1 or 2.
    static const std::array<RetailCycle, 3> cycles{build(0), build(1), build(2)};
    return cycles[static_cast<std::size_t>(pattern)];
}

}  // namespace qor::intv
