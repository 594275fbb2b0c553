/*
 * Defines the hand-off record twice over: as a C++ struct whose layout is pinned by static
 * assertions, and as a 92-byte array built and read by encode_handoff and decode_handoff. Both
 * functions walk the fields in the same order: seventeen 32-bit words, then the byte fields and
 * the baud rate. Decoding an encoded record therefore gives back a struct equal to the original.
 * The patch constants pick out the tail of the record that the stage programs carry.
 */
#pragma once
// HandOffConfig: the 92-byte record of NAND, clock and SDRAM parameters that
// stage two receives before any media work. Its bytes 64-91 (cpu_id to the
// end) are also patched into bytes 8-35 of both stage programs, where stage
// one finds its clock and SDRAM settings.
//
// The struct mirrors the wire layout field for field (checked below), but the
// bytes on the wire are always produced by encode_handoff, one little-endian
// field at a time, so the host's byte order and padding never leak out.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "wire/little_endian.h"

namespace wire {

struct HandOffConfig {
  std::uint32_t reserved0 = 0;
  std::uint32_t nand_bus_width = 0;
  std::uint32_t nand_row_cycles = 0;
  std::uint32_t nand_page_size = 0;
  std::uint32_t nand_pages_per_block = 0;
  std::uint32_t nand_force_erase = 0;
  std::uint32_t nand_page_number = 0;
  std::uint32_t nand_oob_size = 0;
  std::uint32_t nand_ecc_pos = 0;
  std::uint32_t nand_bad_block_page = 0;
  std::uint32_t nand_bad_block_pos = 0;
  std::uint32_t nand_plane_num = 0;
  std::uint32_t nand_bch_bit = 0;
  std::uint32_t nand_wp_pin = 0;
  std::uint32_t nand_blocks_per_chip = 0;
  std::uint32_t nand_bch_style = 0;
  std::uint32_t cpu_id = 0;
  // The four byte fields fill bytes 68-71, which puts baud_rate on a 4-byte boundary at 72 with no
  // padding before it.
  std::uint8_t ext_clk = 0;
  std::uint8_t cpu_clk_ratio = 0;
  std::uint8_t phm_div = 0;
  std::uint8_t use_uart = 0;
  std::uint32_t baud_rate = 0;
  std::uint8_t sdram_bus_16 = 0;
  std::uint8_t sdram_banks_div4 = 0;
  std::uint8_t sdram_row_addr = 0;
  std::uint8_t sdram_col_addr = 0;
  std::uint8_t sdram_mobile = 0;
  std::uint8_t sdram_bus_share = 0;
  std::uint8_t boot_flag = 0;
  // Nine bytes cover 83-91. Because 92 = 23 × 4 is a multiple of the struct's alignment, there is
  // no tail padding and sizeof stays 92.
  std::array<std::uint8_t, 9> reserved1{};

  // Compares member by member, so a decoded record can be checked against the one it came from.
  bool operator==(const HandOffConfig&) const = default;
};

// HandOffBytes and the fixed-extent span taken by decode_handoff both use this size, so
// decode_handoff only accepts a view of exactly 92 bytes.
inline constexpr std::size_t kHandOffSize = 92;
// Record bytes 64..91 land on image bytes 8..35 of both stage programs.
inline constexpr std::size_t kHandOffPatchSource = 64;
// Together with the source offset, this maps record byte 64 + k to image byte 8 + k.
inline constexpr std::size_t kStageImagePatchOffset = 8;
// 92 - 64 = 28 bytes, so the patch ends at record byte 91 and image byte 35.
inline constexpr std::size_t kHandOffPatchLength = kHandOffSize - kHandOffPatchSource;

using HandOffBytes = std::array<std::uint8_t, kHandOffSize>;

// The in-memory struct has exactly the wire offsets; a change to either shows
// up here at compile time.
static_assert(sizeof(HandOffConfig) == kHandOffSize);
static_assert(offsetof(HandOffConfig, reserved0) == 0);
static_assert(offsetof(HandOffConfig, nand_bus_width) == 4);
static_assert(offsetof(HandOffConfig, nand_row_cycles) == 8);
static_assert(offsetof(HandOffConfig, nand_page_size) == 12);
static_assert(offsetof(HandOffConfig, nand_pages_per_block) == 16);
static_assert(offsetof(HandOffConfig, nand_force_erase) == 20);
static_assert(offsetof(HandOffConfig, nand_page_number) == 24);
static_assert(offsetof(HandOffConfig, nand_oob_size) == 28);
static_assert(offsetof(HandOffConfig, nand_ecc_pos) == 32);
static_assert(offsetof(HandOffConfig, nand_bad_block_page) == 36);
static_assert(offsetof(HandOffConfig, nand_bad_block_pos) == 40);
static_assert(offsetof(HandOffConfig, nand_plane_num) == 44);
static_assert(offsetof(HandOffConfig, nand_bch_bit) == 48);
static_assert(offsetof(HandOffConfig, nand_wp_pin) == 52);
static_assert(offsetof(HandOffConfig, nand_blocks_per_chip) == 56);
static_assert(offsetof(HandOffConfig, nand_bch_style) == 60);
static_assert(offsetof(HandOffConfig, cpu_id) == 64);
static_assert(offsetof(HandOffConfig, ext_clk) == 68);
static_assert(offsetof(HandOffConfig, cpu_clk_ratio) == 69);
static_assert(offsetof(HandOffConfig, phm_div) == 70);
static_assert(offsetof(HandOffConfig, use_uart) == 71);
static_assert(offsetof(HandOffConfig, baud_rate) == 72);
static_assert(offsetof(HandOffConfig, sdram_bus_16) == 76);
static_assert(offsetof(HandOffConfig, sdram_banks_div4) == 77);
static_assert(offsetof(HandOffConfig, sdram_row_addr) == 78);
static_assert(offsetof(HandOffConfig, sdram_col_addr) == 79);
static_assert(offsetof(HandOffConfig, sdram_mobile) == 80);
static_assert(offsetof(HandOffConfig, sdram_bus_share) == 81);
static_assert(offsetof(HandOffConfig, boot_flag) == 82);
static_assert(offsetof(HandOffConfig, reserved1) == 83);

// Builds the wire bytes without reading the struct's memory, and every one of the 92 positions is
// written from some field. For example, nand_page_size = 2048 (0x800) lands at bytes 12-15 as 00
// 08 00 00.
constexpr HandOffBytes encode_handoff(const HandOffConfig& r) {
  HandOffBytes b{};
  // The order must match the offsets above: entry i goes to bytes 4i to 4i+3, and the seventeenth
  // entry, cpu_id, ends at byte 67.
  const std::uint32_t words[] = {r.reserved0,          r.nand_bus_width,      r.nand_row_cycles,  r.nand_page_size,
                                 r.nand_pages_per_block, r.nand_force_erase,  r.nand_page_number, r.nand_oob_size,
                                 r.nand_ecc_pos,       r.nand_bad_block_page, r.nand_bad_block_pos, r.nand_plane_num,
                                 r.nand_bch_bit,       r.nand_wp_pin,         r.nand_blocks_per_chip, r.nand_bch_style,
                                 r.cpu_id};
  for (std::size_t i = 0; i < std::size(words); ++i) put_le32(&b[4 * i], words[i]);
  b[68] = r.ext_clk;
  b[69] = r.cpu_clk_ratio;
  b[70] = r.phm_div;
  b[71] = r.use_uart;
  put_le32(&b[72], r.baud_rate);
  b[76] = r.sdram_bus_16;
  b[77] = r.sdram_banks_div4;
  b[78] = r.sdram_row_addr;
  b[79] = r.sdram_col_addr;
  b[80] = r.sdram_mobile;
  b[81] = r.sdram_bus_share;
  b[82] = r.boot_flag;
  // reserved1 is copied as it stands, so its contents round-trip rather than being forced to zero.
  for (std::size_t i = 0; i < r.reserved1.size(); ++i) b[83 + i] = r.reserved1[i];
  return b;
}

// Reads each field from the same offset encode_handoff writes it to, so each function undoes the
// other.
constexpr HandOffConfig decode_handoff(std::span<const std::uint8_t, kHandOffSize> b) {
  HandOffConfig r;
  // Pointers into r let one loop fill the seventeen words in wire order. This list must stay in
  // step with the one in encode_handoff.
  std::uint32_t* words[] = {&r.reserved0,          &r.nand_bus_width,      &r.nand_row_cycles,  &r.nand_page_size,
                            &r.nand_pages_per_block, &r.nand_force_erase,  &r.nand_page_number, &r.nand_oob_size,
                            &r.nand_ecc_pos,       &r.nand_bad_block_page, &r.nand_bad_block_pos, &r.nand_plane_num,
                            &r.nand_bch_bit,       &r.nand_wp_pin,         &r.nand_blocks_per_chip, &r.nand_bch_style,
                            &r.cpu_id};
  for (std::size_t i = 0; i < std::size(words); ++i) *words[i] = get_le32(&b[4 * i]);
  r.ext_clk = b[68];
  r.cpu_clk_ratio = b[69];
  r.phm_div = b[70];
  r.use_uart = b[71];
  r.baud_rate = get_le32(&b[72]);
  r.sdram_bus_16 = b[76];
  r.sdram_banks_div4 = b[77];
  r.sdram_row_addr = b[78];
  r.sdram_col_addr = b[79];
  r.sdram_mobile = b[80];
  r.sdram_bus_share = b[81];
  r.boot_flag = b[82];
  for (std::size_t i = 0; i < r.reserved1.size(); ++i) r.reserved1[i] = b[83 + i];
  return r;
}

}  // namespace wire
