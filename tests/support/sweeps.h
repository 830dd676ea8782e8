// How much of the long sweeps a test build runs. The sanitizer build runs
// them whole: there every path they take is also checked for memory faults
// and leaks. The plain build runs a fixed sample of each, spread over the
// whole range, so that `make test` stays quick. The build sets
// QOR_WHOLE_SWEEPS (tests/CMakeLists.txt).
#pragma once

#include <cstdint>

namespace qor::testsupport {

inline constexpr bool kWholeSweeps = QOR_WHOLE_SWEEPS != 0;

// Whether the code runs under the address sanitizer, which maps far more
// address space than it uses: a test must not bound a process's address
// space there. The build sets QOR_SANITIZED_BUILD.
inline constexpr bool kSanitizedBuild = QOR_SANITIZED_BUILD != 0;

// One case in this many is taken by a sampled sweep.
inline constexpr int64_t kSweepStride = kWholeSweeps ? 1 : 8;

}  // namespace qor::testsupport
