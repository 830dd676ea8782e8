// The two builds of the scatter behind zts_utilfile_scatter, for tests that
// compare them: a generic one and one for processors with AVX2, chosen once
// by the processor's features.
#pragma once

#include <cstdint>

namespace qor::utilfile {

using ScatterFn = void (*)(uint64_t* destination, int64_t stride, const uint64_t* source, int64_t count);

void scatter_generic(uint64_t* destination, int64_t stride, const uint64_t* source, int64_t count);
void scatter_avx2(uint64_t* destination, int64_t stride, const uint64_t* source, int64_t count);

// True when this processor runs the AVX2 build.
bool has_avx2();

// The build chosen for this processor.
ScatterFn chosen_scatter();

}  // namespace qor::utilfile
