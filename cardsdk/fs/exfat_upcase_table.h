#pragma once
// The up-case table that exFAT volumes carry, in its compressed form.

#include <cstddef>
#include <cstdint>
#include <span>

namespace plessa {

inline constexpr std::size_t kExFatUpcaseTableBytes = 5836;
inline constexpr std::uint32_t kExFatUpcaseTableChecksum = 0xE619D30D;

std::span<const std::uint16_t> exfat_upcase_table();

}  // namespace plessa
