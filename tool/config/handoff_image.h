#pragma once
// The board's hand-off values as the 92-byte little-endian image that stage
// two receives. The configuration layer keeps the template in this wire form
// (rather than in the device layer's record) so that it depends on nothing
// above the platform layer; the job turns it into the device context's
// hand-off record when it starts a device.

#include <array>
#include <cstddef>
#include <cstdint>

namespace tarnbeck {

inline constexpr std::size_t kHandOffSize = 92;
using HandOffImage = std::array<std::uint8_t, kHandOffSize>;

// Byte offsets of the fields the configuration files fill.
namespace handoff_offset {
inline constexpr std::size_t nand_bus_width = 4;
inline constexpr std::size_t nand_row_cycles = 8;
inline constexpr std::size_t nand_page_size = 12;
inline constexpr std::size_t nand_pages_per_block = 16;
inline constexpr std::size_t nand_force_erase = 20;
inline constexpr std::size_t nand_page_number = 24;
inline constexpr std::size_t nand_oob_size = 28;
inline constexpr std::size_t nand_ecc_pos = 32;
inline constexpr std::size_t nand_bad_block_page = 36;
inline constexpr std::size_t nand_bad_block_pos = 40;
inline constexpr std::size_t nand_plane_num = 44;
inline constexpr std::size_t nand_bch_bit = 48;
inline constexpr std::size_t nand_wp_pin = 52;
inline constexpr std::size_t nand_blocks_per_chip = 56;
inline constexpr std::size_t nand_bch_style = 60;
inline constexpr std::size_t cpu_id = 64;
inline constexpr std::size_t ext_clk = 68;
inline constexpr std::size_t cpu_clk_ratio = 69;
inline constexpr std::size_t phm_div = 70;
inline constexpr std::size_t use_uart = 71;
inline constexpr std::size_t baud_rate = 72;
inline constexpr std::size_t sdram_bus_16 = 76;
inline constexpr std::size_t sdram_banks_div4 = 77;
inline constexpr std::size_t sdram_row_addr = 78;
inline constexpr std::size_t sdram_col_addr = 79;
inline constexpr std::size_t sdram_mobile = 80;
inline constexpr std::size_t sdram_bus_share = 81;
inline constexpr std::size_t boot_flag = 82;
}  // namespace handoff_offset

// Stores the low 32 bits of value little-endian at offset.
constexpr void put_u32(HandOffImage& image, std::size_t offset, std::int64_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  for (std::size_t i = 0; i < 4; ++i) image[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Stores the low 8 bits of value at offset (the record's byte fields).
constexpr void put_u8(HandOffImage& image, std::size_t offset, std::int64_t value) {
  image[offset] = static_cast<std::uint8_t>(value);
}

constexpr std::uint32_t get_u32(const HandOffImage& image, std::size_t offset) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(image[offset + i]) << (8 * i);
  return v;
}

}  // namespace tarnbeck
