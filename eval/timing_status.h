// Statuses of the evaluation and index codes of a timing value on a time
// axis. The listing, placing and collecting operations return them and the
// evaluators collect them into the status of a definition's evaluation.
#pragma once

#include <cstdint>

namespace qor::eval {

// Evaluation statuses.
inline constexpr int32_t kEvalOk = 0;
inline constexpr int32_t kEvalNoPool = 1;            // no pool was given
inline constexpr int32_t kEvalAxisNone = 12;         // the axis has no interval
inline constexpr int32_t kEvalNotResolvable = 13;    // a code or name that cannot be listed or found
inline constexpr int32_t kEvalCannotPlace = 15;      // a value that cannot be placed on the axis
inline constexpr int32_t kEvalNoOccurrence = 22;     // no occurrence can fall on this axis
inline constexpr int32_t kEvalPeriodNone = 24;       // the PERIOD has no interval
inline constexpr int32_t kEvalNoSpan = -4;           // the axis span cannot be established

// Index codes of a timing value (0 .. points - 1 is an index on the axis).
inline constexpr int64_t kIndexUnmappable = -1;      // missing, out of range, or the engine failed
inline constexpr int64_t kIndexBefore = -2;          // before the first point
inline constexpr int64_t kIndexAfter = -3;           // after the last point
inline constexpr int64_t kIndexNoStart = -4;         // the axis has no start

}  // namespace qor::eval
