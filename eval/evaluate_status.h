// Statuses of evaluating a definition, beside those the listing and placing
// operations share (eval/timing_status.h), the combination rules'
// kEvalBadRule (14) and the series check's kEvalEmptySeries (10).
#pragma once

#include <cstdint>

#include "eval/check.h"
#include "eval/rules.h"
#include "eval/timing_status.h"

namespace qor::eval {

inline constexpr int32_t kEvalNotFound = 3;                 // a name resolves to no definition
inline constexpr int32_t kEvalNoPoints = kEvalEmptySeries;  // 10: an axis without points
inline constexpr int32_t kEvalNoTiming = 16;                // neither timing values nor key names
inline constexpr int32_t kEvalShapeNotHandled = 21;         // the shape is not the operation's
inline constexpr int32_t kEvalWrongClass = 31;              // the definition's class is not the operation's

}  // namespace qor::eval
