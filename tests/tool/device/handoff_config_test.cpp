/*
 * Tests the hand-off record. encode_handoff must place seventeen 32-bit words little-endian at
 * offsets 0 to 67, four bytes at 68 to 71, the baud rate word at 72, seven SDRAM and boot bytes at
 * 76 to 82, and nine reserved bytes from 83, and decode_handoff must invert it. handoff_defaults,
 * validate_handoff and sdram_size_of are each checked against records built by hand.
 */
#include "tool/device/handoff_config.h"
#include "wire/handoff_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tarnbeck {
namespace {

// A record whose every field holds a distinct value, so a field written to
// the wrong offset or in the wrong byte order shows up.
wire::HandOffConfig distinct_record() {
  wire::HandOffConfig r;
  std::uint32_t* words[] = {&r.reserved0,          &r.nand_bus_width,      &r.nand_row_cycles,  &r.nand_page_size,
                            &r.nand_pages_per_block, &r.nand_force_erase,  &r.nand_page_number, &r.nand_oob_size,
                            &r.nand_ecc_pos,       &r.nand_bad_block_page, &r.nand_bad_block_pos, &r.nand_plane_num,
                            &r.nand_bch_bit,       &r.nand_wp_pin,         &r.nand_blocks_per_chip, &r.nand_bch_style,
                            &r.cpu_id};
  // Word i holds 0x01020304 × (i + 1). Word 1, for example, is 0x02040608, whose four bytes all
  // differ, so a swapped or shifted byte changes the value read back.
  for (std::uint32_t i = 0; i < std::size(words); ++i) *words[i] = 0x01020304u * (i + 1);
  std::uint8_t* bytes[] = {&r.ext_clk,         &r.cpu_clk_ratio,  &r.phm_div,         &r.use_uart,
                           &r.sdram_bus_16,    &r.sdram_banks_div4, &r.sdram_row_addr, &r.sdram_col_addr,
                           &r.sdram_mobile,    &r.sdram_bus_share, &r.boot_flag};
  // The byte fields get 0xA0 to 0xAA in the order listed, and the baud rate gets a value that
  // differs from every word.
  for (std::uint8_t i = 0; i < std::size(bytes); ++i) *bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
  r.baud_rate = 0xCAFEBABE;
  for (std::uint8_t i = 0; i < r.reserved1.size(); ++i) r.reserved1[i] = static_cast<std::uint8_t>(0xF0 + i);
  return r;
}

std::uint32_t le32_at(const wire::HandOffBytes& b, std::size_t offset) {
  // The top byte is cast before shifting, because a byte promoted to int and shifted by 24 could
  // overflow into the sign bit.
  return b[offset] | b[offset + 1] << 8 | b[offset + 2] << 16 | static_cast<std::uint32_t>(b[offset + 3]) << 24;
}

TEST(HandOffConfig, EncodesEveryFieldLittleEndianAtItsOffset) {
  const wire::HandOffConfig r = distinct_record();
  const wire::HandOffBytes b = wire::encode_handoff(r);
  // All seventeen words sit back to back from offset 0, so word i is found at 4 × i.
  for (std::size_t i = 0; i < 17; ++i) EXPECT_EQ(le32_at(b, 4 * i), 0x01020304u * (i + 1)) << "word at " << 4 * i;
  EXPECT_EQ(b[0], 0x04);  // low byte first
  EXPECT_EQ(b[68], r.ext_clk);
  EXPECT_EQ(b[69], r.cpu_clk_ratio);
  EXPECT_EQ(b[70], r.phm_div);
  EXPECT_EQ(b[71], r.use_uart);
  EXPECT_EQ(le32_at(b, 72), 0xCAFEBABEu);
  const std::uint8_t sdram[] = {r.sdram_bus_16,   r.sdram_banks_div4, r.sdram_row_addr, r.sdram_col_addr,
                                r.sdram_mobile,   r.sdram_bus_share,  r.boot_flag};
  for (std::size_t i = 0; i < std::size(sdram); ++i) EXPECT_EQ(b[76 + i], sdram[i]) << "byte " << 76 + i;
  // The nine reserved bytes end the record at offset 91 and hold the 0xF0 + i values set in
  // distinct_record.
  for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(b[83 + i], 0xF0 + i);
}

TEST(HandOffConfig, DecodeInvertsEncode) {
  const wire::HandOffConfig r = distinct_record();
  const wire::HandOffBytes b = wire::encode_handoff(r);
  EXPECT_EQ(wire::decode_handoff(b), r);
}

// Starting from distinct values shows which fields handoff_defaults overwrites and which it leaves
// untouched.
TEST(HandOffConfig, DefaultsSetOnlyTheFieldsThatHaveOne) {
  wire::HandOffConfig r = distinct_record();
  const wire::HandOffConfig before = r;
  handoff_defaults(r);

  wire::HandOffConfig expected = before;
  expected.reserved0 = 0;
  expected.nand_bus_width = 8;
  expected.nand_row_cycles = 3;
  expected.nand_page_size = 2048;
  expected.nand_pages_per_block = 64;
  expected.nand_force_erase = 0;
  expected.nand_ecc_pos = 6;
  expected.nand_bad_block_page = 0;
  expected.nand_bad_block_pos = 0;
  expected.cpu_id = 0x6210;
  expected.ext_clk = 12;
  expected.cpu_clk_ratio = 28;
  expected.phm_div = 4;
  expected.use_uart = 0;
  expected.baud_rate = 57600;
  expected.sdram_bus_16 = 0;
  expected.sdram_banks_div4 = 1;
  expected.sdram_row_addr = 13;
  expected.sdram_col_addr = 9;
  expected.sdram_mobile = 0;
  expected.sdram_bus_share = 1;
  EXPECT_EQ(r, expected);  // page number, OOB, planes, BCH, WP, blocks, boot flag, reserved kept
}

struct ValidationCase {
  const char* what;
  void (*change)(wire::HandOffConfig&);
  int expected;
};

// Large-page geometry that passes, on top of the defaults.
wire::HandOffConfig valid_record() {
  wire::HandOffConfig r;
  handoff_defaults(r);
  r.nand_oob_size = 64;
  return r;
}

class HandOffValidation : public ::testing::TestWithParam<ValidationCase> {};

TEST_P(HandOffValidation, Decides) {
  wire::HandOffConfig r = valid_record();
  GetParam().change(r);
  EXPECT_EQ(validate_handoff(r), GetParam().expected);
}

// The clock cases multiply ext_clk by cpu_clk_ratio. The defaults give 12 × 28 = 336, which
// passes, and 13 × 27 = 351 is not a multiple of 12. 27 × 4 = 108 passes while 11 × 12 = 132 and
// 28 × 3 = 84 fail, so ext_clk must lie inside those two values. phm_div passes at 32 and fails at
// 33.
INSTANTIATE_TEST_SUITE_P(
    Rules, HandOffValidation,
    ::testing::Values(
        ValidationCase{"defaults_336_MHz", [](wire::HandOffConfig&) {}, 1},
        ValidationCase{"ext_clk_13_ratio_27_not_multiple_of_12",
                       [](wire::HandOffConfig& r) { r.ext_clk = 13, r.cpu_clk_ratio = 27; }, 0},
        ValidationCase{"ext_clk_11", [](wire::HandOffConfig& r) { r.ext_clk = 11, r.cpu_clk_ratio = 12; }, 0},
        ValidationCase{"ext_clk_27", [](wire::HandOffConfig& r) { r.ext_clk = 27, r.cpu_clk_ratio = 4; }, 1},
        ValidationCase{"ext_clk_28", [](wire::HandOffConfig& r) { r.ext_clk = 28, r.cpu_clk_ratio = 3; }, 0},
        ValidationCase{"phm_div_32", [](wire::HandOffConfig& r) { r.phm_div = 32; }, 1},
        ValidationCase{"phm_div_33", [](wire::HandOffConfig& r) { r.phm_div = 33; }, 0},
        ValidationCase{"sdram_bus_16_is_2", [](wire::HandOffConfig& r) { r.sdram_bus_16 = 2; }, 0},
        ValidationCase{"sdram_banks_div4_is_2", [](wire::HandOffConfig& r) { r.sdram_banks_div4 = 2; }, 0},
        ValidationCase{"page_4096_oob_128_ppb_64",
                       [](wire::HandOffConfig& r) { r.nand_page_size = 4096, r.nand_oob_size = 128; }, 1},
        ValidationCase{"page_2048_oob_16", [](wire::HandOffConfig& r) { r.nand_oob_size = 16; }, 0},
        ValidationCase{"page_2048_ppb_32", [](wire::HandOffConfig& r) { r.nand_pages_per_block = 32; }, 0},
        ValidationCase{"page_1024_large_geometry", [](wire::HandOffConfig& r) { r.nand_page_size = 1024; }, 0},
        ValidationCase{"page_1024_small_geometry",
                       [](wire::HandOffConfig& r) {
                         // 1024-byte pages are refused with either the small or the large
                         // geometry.
                         r.nand_page_size = 1024, r.nand_oob_size = 16, r.nand_pages_per_block = 32;
                       },
                       0},
        ValidationCase{"page_512_oob_16_ppb_32",
                       [](wire::HandOffConfig& r) {
                         // 512-byte pages pass with 16 spare bytes and 32 pages per block, while
                         // 17 spare bytes or 64 pages per block fail.
                         r.nand_page_size = 512, r.nand_oob_size = 16, r.nand_pages_per_block = 32;
                       },
                       1},
        ValidationCase{"page_512_oob_17",
                       [](wire::HandOffConfig& r) {
                         r.nand_page_size = 512, r.nand_oob_size = 17, r.nand_pages_per_block = 32;
                       },
                       0},
        ValidationCase{"page_512_ppb_64",
                       [](wire::HandOffConfig& r) { r.nand_page_size = 512, r.nand_oob_size = 16; }, 0}),
    [](const auto& info) { return std::string(info.param.what); });

// The defaults give 64 MiB. Switching to a 16-bit bus with banks_div4 at 0 cuts that by four, to
// 16 MiB.
TEST(HandOffConfig, SdramSizeFromTheRecord) {
  wire::HandOffConfig r;
  handoff_defaults(r);
  EXPECT_EQ(sdram_size_of(r), 64 * 1024 * 1024);
  r.sdram_bus_16 = 1;
  r.sdram_banks_div4 = 0;
  EXPECT_EQ(sdram_size_of(r), 16 * 1024 * 1024);
  r.sdram_row_addr = 200;  // a broken description file must not shift past the word
  EXPECT_EQ(sdram_size_of(r), std::nullopt);
}

}  // namespace
}  // namespace tarnbeck
