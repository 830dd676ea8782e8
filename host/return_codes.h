// The return codes a step ends with, as the kernel and the modules give
// them. A module that meets several keeps the largest.
#pragma once

#include <cstdint>

namespace qor::host {

// Memory ran short, without and with BY variables.
inline constexpr int32_t kRcShortage = 1016;
inline constexpr int32_t kRcShortageBy = 116;

// A group cannot be processed (a failed read, a time ID off its interval or
// out of order, too many rows), without and with BY variables.
inline constexpr int32_t kRcGroupFailed = 1008;
inline constexpr int32_t kRcGroupFailedBy = 108;

// The parser's routines cannot be bound to their handles.
inline constexpr int32_t kRcNoBinding = 1012;

// The step's scratch files cannot be made.
inline constexpr int32_t kRcScratchFiles = 1020;

// The values of the time ID cannot be indexed by the interval.
inline constexpr int32_t kRcIdNotIndexed = 1020;

// An option the step cannot run without is missing or out of range.
inline constexpr int32_t kRcFatalOption = 2000;

// A statement error: a syntax error, options in conflict, clashing output
// names. The step writes nothing.
inline constexpr int32_t kRcStatementError = 3000;

// The kernel itself ended the step: a missing service, a module that cannot
// be loaded, a handler that returned, a data error (unsorted BY groups,
// malformed input found while reading).
inline constexpr int32_t kRcKernelError = 5000;

// A temporary pool cannot be opened.
inline constexpr int32_t kRcNoTempPool = 9999;

// The step reached a path this build does not provide.
inline constexpr int32_t kRcNotBuilt = 9999;

}  // namespace qor::host
