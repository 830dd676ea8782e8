// How much of the long sweeps a test build runs. The plain build runs a
// fixed sample of each, spread over the whole range, so that `make test`
// stays quick; the sanitizer build, where every path taken is also checked
// for memory faults and leaks, runs every other case; a build configured
// with QOR_WHOLE_SWEEPS=ON runs them whole. The build sets QOR_WHOLE_SWEEPS
// and QOR_SANITIZED_BUILD (tests/CMakeLists.txt).
#pragma once

#include <cstdint>

namespace qor::testsupport {

inline constexpr bool kWholeSweeps = QOR_WHOLE_SWEEPS != 0;

// Whether the code runs under the address sanitizer, which maps far more
// address space than it uses: a test must not bound a process's address
// space there. The build sets QOR_SANITIZED_BUILD.
inline constexpr bool kSanitizedBuild = QOR_SANITIZED_BUILD != 0;

// One case in this many is taken by a sampled sweep.
inline constexpr int64_t kSweepStride = kWholeSweeps ? 1 : kSanitizedBuild ? 2 : 8;

}  // namespace qor::testsupport
