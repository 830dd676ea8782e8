// Kernel statuses of the data-set services, apart from the services
// (kernel/dataset/datasets.h) so that the message services, which tell
// them, need not include the data-set code.
#pragma once

#include <cstdint>

namespace qor::kernel::dataset {

// Kernel statuses of the data-set services (negative: failure).
inline constexpr int32_t kStatusNoHandle = static_cast<int32_t>(0x80120001u);
inline constexpr int32_t kStatusNotFound = static_cast<int32_t>(0x80120002u);
inline constexpr int32_t kStatusBadName = static_cast<int32_t>(0x80120003u);
inline constexpr int32_t kStatusBadData = static_cast<int32_t>(0x803FC009u);
inline constexpr int32_t kStatusIo = static_cast<int32_t>(0x80120005u);
inline constexpr int32_t kStatusBadCall = static_cast<int32_t>(0x80120006u);
inline constexpr int32_t kStatusBadVar = static_cast<int32_t>(0x80120007u);
inline constexpr int32_t kStatusTypeMismatch = static_cast<int32_t>(0x80120008u);
inline constexpr int32_t kStatusNoFormat = static_cast<int32_t>(0x80120009u);
inline constexpr int32_t kStatusInUse = static_cast<int32_t>(0x8012000Au);

}  // namespace qor::kernel::dataset
