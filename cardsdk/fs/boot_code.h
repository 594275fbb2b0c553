#pragma once
// The boot code placed in desktop-style boot sectors. A card is never booted
// from, so the code only tells a machine that tries that the disk holds no
// system, waits for a key and asks the firmware to try the next boot device.

#include <cstddef>
#include <cstdint>
#include <span>

namespace plessa {

// Fills `area` (the code area of a boot sector, which the firmware runs at
// 0x7C00 + `offset_in_sector`) with the stub and zero padding.
void fill_boot_code(std::span<std::uint8_t> area, std::size_t offset_in_sector);

// Sizes of the code areas of the three boot sector kinds.
inline constexpr std::size_t kFat16BootCodeOffset = 62, kFat16BootCodeSize = 448;
inline constexpr std::size_t kFat32BootCodeOffset = 90, kFat32BootCodeSize = 420;
inline constexpr std::size_t kExFatBootCodeOffset = 120, kExFatBootCodeSize = 390;

}  // namespace plessa
