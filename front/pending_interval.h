// Stand-ins for the interval engine's records until it is built: the 56-byte
// interval descriptor and the 104-byte interval specification, carried here
// as opaque bytes of the right size and alignment. Code of the front end
// only stores and copies them; replace both with the interval engine's
// IntervalDesc and IntervalSpec when it lands.
#pragma once

#include <cstdint>

namespace qor::front {

struct PendingIntervalDesc {
    alignas(8) uint8_t bytes[56];
};
static_assert(sizeof(PendingIntervalDesc) == 56);

struct PendingIntervalSpec {
    PendingIntervalDesc desc;  // 0: the interval descriptor
    uint8_t rest[48];          // 56: custom table, reserved word, format, seasonality, season spec
};
static_assert(sizeof(PendingIntervalSpec) == 104);

}  // namespace qor::front
