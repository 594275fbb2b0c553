#pragma once
// The logical-to-physical tables the firmware maps user blocks with: LUT
// pages of 512 16-bit entries (the block within its chip, bit 15 set), and
// the LUT Root pages that list where the LUTs live.

#include <cstdint>
#include <vector>

#include "cardsdk/cardsys/chip_and_block.h"
#include "cardsdk/cardsys/record_bytes.h"

namespace plessa {

inline constexpr std::size_t kLutEntries = 512;
inline constexpr std::size_t kLutRootEntries = 128;
inline constexpr std::uint16_t kLutUsedBit = 0x8000;

// Number of LUT Root pages for a LUT block list of `entries` addresses.
std::size_t lut_root_page_count(std::size_t entries) noexcept;
// LUT Root page j: 128 three-byte addresses of LUT block list entries 128j + i, 0xFF past the end.
RecordSector build_lut_root_page(const std::vector<CChipAndBlock>& lut_blocks, std::size_t page);
// LUT page k: logical blocks 512k ... 512k + 511, 0xFFFF past the end.
RecordSector build_lut_page(const std::vector<std::uint16_t>& logical_to_physical, std::size_t page);

}  // namespace plessa
