// The pieces of the Kavix power-up boot that read registers and firmware
// as the controller sees them.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "sim/kavix_card.h"
#include "sim/kavix_card_firmware.h"
#include "sim/kavix_card_system_boot.h"

namespace qvsim {
namespace {

// The expected values are the raw 7-bit CRCs. On the wire the SD standard shifts the CRC left by
// one and sets the end bit. So 0x4A goes out as 0x95 and 0x43 as 0x87, the fixed last bytes of
// CMD0 and of CMD8 with argument 0x1AA.
TEST(KavixBoot, Crc7OfKnownCommands) {
  const std::array<std::uint8_t, 5> go_idle{0x40, 0, 0, 0, 0};
  EXPECT_EQ(sd_crc7(go_idle), 0x4A);  // sent as 0x95
  const std::array<std::uint8_t, 5> send_if_cond{0x48, 0, 0, 0x01, 0xAA};
  EXPECT_EQ(sd_crc7(send_if_cond), 0x43);  // sent as 0x87
}

TEST(KavixBoot, CsdCapacityOfBothStructures) {
  struct Case {
    std::array<std::uint8_t, 16> csd;
    std::uint64_t bytes;
  };
  // The top two bits of byte 0 pick the CSD structure. For 1.0 the capacity is (C_SIZE + 1) ×
  // 2^(C_SIZE_MULT + 2) × 2^READ_BL_LEN, which is 2400 × 32 × 512 = 39321600. For 2.0 it is
  // (C_SIZE + 1) × 512 KiB. The third case, structure 2, yields 0.
  const Case cases[] = {
      // 1.0: READ_BL_LEN 9, C_SIZE 2399, C_SIZE_MULT 3
      {{0x00, 0, 0, 0, 0, 0x59, 0x02, 0x57, 0xC0, 0x01, 0x80, 0, 0, 0, 0, 0}, 39321600},
      // 2.0: C_SIZE 74
      {{0x40, 0, 0, 0, 0, 0x59, 0, 0x00, 0x00, 0x4A, 0, 0, 0, 0, 0, 0}, 75ull * 512 * 1024},
      {{0x80, 0, 0, 0, 0, 0x59, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(sd_csd_capacity(c.csd), c.bytes);
}

TEST(KavixBoot, FirmwarePlaceholderIsCheckedWhole) {
  auto file = card_firmware_placeholder("KX883R0M", 5);
  ASSERT_EQ(file.size(), 2 * card_firmware_bank_bytes);
  // bank0 is a view of the file's own bytes, so the edits made to file below are seen through it.
  const std::span<const std::uint8_t> bank0(file.data(), card_firmware_bank_bytes);
  EXPECT_EQ(card_firmware_problem(bank0, "KX883R0M", 5), "");
  EXPECT_EQ(card_firmware_problem(bank0, "KX886R1V", 5), "firmware bank 0 is not for KX886R1V variant P5");
  EXPECT_EQ(card_firmware_problem(bank0.first(100), "KX883R0M", 5), "firmware bank shorter than 48 KiB");
  // A change to only the last byte of the bank is caught, so the check reaches to the bank's end.
  file[card_firmware_bank_bytes - 1] = 0xFF;
  EXPECT_EQ(card_firmware_problem(bank0, "KX883R0M", 5), "firmware bank 0 is damaged");
  // The bank is now both damaged and renamed, and the header problem is the one reported, so the
  // header is checked before the damage.
  file[0] = 'k';
  EXPECT_EQ(card_firmware_problem(bank0, "KX883R0M", 5), "firmware bank 0 is no card firmware");
}

TEST(KavixBoot, BlankNandHoldsNoCardSystem) {
  KavixSpec spec;
  // Position 0 gets the first known part, with its NAND left erased.
  spec.chips[0] = nand_parts().front();
  KavixCard card(spec);
  const auto state = card.state();
  EXPECT_EQ(state.boot, "no card system");
  EXPECT_EQ(state.capacity_bytes, 0u);
  EXPECT_TRUE(state.zones.empty());
  std::vector<std::uint8_t> sector(512, 1);
  EXPECT_NE(card.write({0, 0, 10, 1}, sector), 0u);  // no user area to write to
}

TEST(KavixBoot, AMarkerAloneStopsAtTheCid) {
  KavixSpec spec;
  spec.chips[0] = nand_parts().front();
  KavixCard card(spec);
  std::vector<std::uint8_t> page(1024, 0x00);
  const std::string marker = "tRamBoxQ5=";
  std::copy(marker.begin(), marker.end(), page.begin());
  // The page holding only the marker is written as the first page of block 3. With nothing else
  // present, init stops at the CID's CRC7 check.
  ASSERT_TRUE(card.flash(0)->program_page(std::uint64_t{3} * card.flash(0)->part().pages_per_block, page, {}));
  card.init({});
  EXPECT_EQ(card.state().boot, "System Entry: the SD CID fails its CRC7");
}

}  // namespace
}  // namespace qvsim
