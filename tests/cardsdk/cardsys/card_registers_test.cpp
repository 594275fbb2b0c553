// The whole register set for the cards a plan meets: a 1 GiB card, a 2 GiB
// card (whose user area is somewhat below 2 GiB) and an 8 GiB card.
#include <gtest/gtest.h>

#include "cardsdk/base/error.h"
#include "cardsdk/cardsys/card_registers.h"
#include "register_oracle.h"
#include "register_settings_fixture.h"

namespace plessa {
namespace {

// The sizes are 64-bit, so products such as 8 * GiB, which is 2^33, do not overflow as 32-bit
// arithmetic would.
constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
constexpr std::uint64_t GiB = MiB * 1024;

// Every case gets the same flash description, with two chips and the same identifier text, so the
// cases differ only in user bytes.
CardRegisterInputs inputs_for(std::uint64_t user_bytes) {
  CardRegisterInputs inputs;
  inputs.flash.id_text = L"ec d7 98 ca 54 ff";
  inputs.flash.maker_code = 0xEC;
  inputs.flash.chip_count = 2;
  inputs.flash.timing[6] = 58;
  inputs.flash.timing[7] = 47;
  inputs.capacity = {user_bytes, 512, 0};
  return inputs;
}

// Expected values for one card. read_bl_len and c_size_mult are checked only when high_capacity is
// false, because the two CSD layouts put C_SIZE at different bits.
struct CardCase {
  std::uint64_t user_bytes;
  bool high_capacity;
  std::uint32_t read_bl_len;  // version 1.0 only
  std::uint32_t c_size;
  std::uint32_t c_size_mult;
  const char* name;
};

TEST(CardRegistersTest, CardsAroundTheCapacityBoundary) {
  // Traced with the SD CSD capacity formula. 1 GiB gives (4095+1) x 2^(7+2) x 2^9 = 2^30, exactly
  // 1 GiB. 1900 MiB gives 3800 x 512 x 1024 = 1900 MiB. 8 GiB gives (16383+1) x 512 KiB = 8 GiB.
  const CardCase cases[] = {
      {1 * GiB, false, 9, 4095, 7, "SD1G "},
      {1900 * MiB, false, 10, 3799, 7, "SD2G "},
      {8 * GiB, true, 0, 16383, 0, "SD8G "},
  };
  for (const auto& c : cases) {
    // All three cases share the same assertions, so the trace tags any failure with the case's
    // byte count.
    SCOPED_TRACE(c.user_bytes);
    // Each case starts from a fresh settings copy.
    CIniFile settings = test::register_settings();
    const CardRegisters registers = build_card_registers(settings, inputs_for(c.user_bytes));
    const RegisterImage& csd = registers.root.sd_csd;
    EXPECT_EQ(registers.root.high_capacity, c.high_capacity);
    if (c.high_capacity) {
      // Bits 127:126 are the CSD structure field: 1 marks the high-capacity layout and 0 the older
      // one.
      EXPECT_EQ(test::register_bits(csd, 127, 126), 1u);
      EXPECT_EQ(test::register_bits(csd, 69, 48), c.c_size);
    } else {
      EXPECT_EQ(test::register_bits(csd, 127, 126), 0u);
      EXPECT_EQ(test::register_bits(csd, 83, 80), c.read_bl_len);
      EXPECT_EQ(test::register_bits(csd, 73, 62), c.c_size);
      EXPECT_EQ(test::register_bits(csd, 49, 47), c.c_size_mult);
    }
    // The described capacity may not exceed the user area, but it must land within 2 MiB below it.
    EXPECT_LE(test::sd_csd_capacity(csd), c.user_bytes);
    EXPECT_GT(test::sd_csd_capacity(csd), c.user_bytes - 2 * MiB);
    EXPECT_EQ(test::sd_cid_product_name(registers.sd_cid), c.name);
    // The CRC check covers all four register images, SD and MMC alike.
    for (const RegisterImage* image : {&csd, &registers.root.mmc_csd, &registers.root.mmc_cid, &registers.sd_cid}) {
      EXPECT_TRUE(test::register_crc_is_right(*image));
    }
    // The system status image carries CID bytes, with offset 400 holding CID byte 0 and offset 407
    // holding CID byte 12.
    EXPECT_EQ(registers.system_status[400], registers.sd_cid[0]);
    EXPECT_EQ(registers.system_status[407], registers.sd_cid[12]);
    // Bit 7 of power-on byte 4 follows the high-capacity decision.
    EXPECT_EQ((registers.power_on_init[4] >> 7) & 1, c.high_capacity ? 1 : 0);
    EXPECT_EQ(registers.power_on_init.size(), 14u);
    // The value 4 matches the speed-table head for two chips, which card_type_scr_test also
    // expects.
    EXPECT_EQ(registers.speed.entries[0], 4u);  // two chips
  }
}

TEST(CardRegistersTest, AMissingRegisterKeyEndsTheBuildWithTheSettingsError) {
  CIniFile settings = test::register_settings();
  CIniFile without_ext_csd = CIniFile::from_text(L"[MMC Register]\r\nCSD 1G = 0;\r\n", L"x.ini");
  CIniFile merged = merge(without_ext_csd, settings);
  // The merge keeps the first file's [MMC Register], which lacks most keys.
  try {
    // The build must throw. Reaching FAIL means the malformed key was accepted.
    build_card_registers(merged, inputs_for(1 * GiB));
    FAIL() << "accepted";
  } catch (const CError& error) {
    EXPECT_EQ(error.code(), 0x4000004);  // "CSD 1G" holds one number, not 16
  }
}

}  // namespace
}  // namespace plessa
