// Helpers the listing, placing and collecting operations share.
#pragma once

#include <bit>
#include <cstdint>

#include "host/host.h"
#include "interval/interval.h"

namespace qor::eval::detail {

// True when v is the lettered missing value of the letter.
bool is_marker(double v, char letter);

// A working specification of an interval whose custom table, when one is
// loaded into it, is released when it goes.
struct CustomSpec {
    explicit CustomSpec(const IntervalDesc& desc);
    ~CustomSpec();
    CustomSpec(const CustomSpec&) = delete;
    CustomSpec& operator=(const CustomSpec&) = delete;
    IntervalSpec spec{};
};

// n doubles from the pool; a shortage ends the step (host::kRcShortage, flags 9).
double* alloc_doubles(MemPool* pool, int64_t n);

}  // namespace qor::eval::detail
