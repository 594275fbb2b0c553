#pragma once
// The 8-byte status record the device sends after a media operation: its
// result word is bytes 0-3, little-endian.

#include <cstddef>
#include <cstdint>

#include "wire/little_endian.h"

namespace wire {

inline constexpr std::size_t kStatusRecordSize = 8;

constexpr std::uint32_t status_result_word(const std::uint8_t* record) { return get_le32(record); }

}  // namespace wire
