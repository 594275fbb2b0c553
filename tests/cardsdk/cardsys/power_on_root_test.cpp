// The power-on-init block in both modes, the claimed capacity and the
// register set of the Sub System Root.
#include <gtest/gtest.h>

#include "cardsdk/base/error.h"
#include "cardsdk/cardsys/card_capacity.h"
#include "cardsdk/cardsys/power_on_init.h"
#include "cardsdk/cardsys/root_registers.h"
#include "cardsdk/fs/file_system_factory.h"
#include "register_oracle.h"
#include "register_settings_fixture.h"

namespace plessa {
namespace {

// Byte units for the capacities below; 2 * GiB - 512 * KiB is the largest case that must still
// come out as standard capacity.
constexpr std::uint64_t KiB = 1024;
constexpr std::uint64_t MiB = KiB * 1024;
constexpr std::uint64_t GiB = MiB * 1024;

// Builds one fixed flash description, so tests differ only in the maker code or in the one field
// they overwrite; timing[6] and timing[7] (58 and 47) reappear as bytes 2 and 3 of the normal-mode
// block.
RegisterFlashFigures sample_flash(std::uint8_t maker) {
  RegisterFlashFigures flash;
  flash.id_text = L"ec d7 98 ca 54 ff";
  flash.maker_code = maker;
  flash.timing[2] = 1;
  flash.timing[3] = 1;
  flash.timing[4] = 0;
  flash.timing[5] = 4;
  flash.timing[6] = 58;
  flash.timing[7] = 47;
  flash.timing[8] = 1;
  flash.timing[12] = 1;
  flash.timing[13] = 0;
  flash.timing[14] = 1;
  flash.traits[8] = 1;
  flash.traits[10] = 2;
  flash.traits[11] = 1;
  flash.traits[13] = 1;
  flash.traits[15] = 1;
  flash.traits[20] = 1;
  return flash;
}

using Block = std::vector<std::uint8_t>;

// With the flags true, false the block has zeros in bytes 2 and 3, where the other call below
// carries the flash's 58 and 47; bytes 10 to 13 (9 to 12) match in both calls.
TEST(PowerOnInitTest, DebugModeTakesTheFlashBitsFromTheSettings) {
  CIniFile settings = test::register_settings();
  EXPECT_EQ(build_power_on_init(settings, true, false, sample_flash(0xEC)),
            (Block{0xAF, 0x00, 0, 0, 0x55, 0x32, 0x01, 0, 0, 0, 9, 10, 11, 12}));
}

TEST(PowerOnInitTest, NormalModeTakesThemFromTheFlashDescription) {
  CIniFile settings = test::register_settings();
  EXPECT_EQ(build_power_on_init(settings, false, true, sample_flash(0x01)),
            (Block{0xF0, 0x0C, 58, 47, 0xD3, 0x92, 0x01, 0x01, 0, 0, 9, 10, 11, 12}));
}

// In the plain normal-mode call bytes 0 and 1 are 0xF0 and 0x0C. With the FPGA and Disable ECC
// settings they must become 0x70 and 0x0B, and the other bytes go unchecked here.
TEST(PowerOnInitTest, FpgaSettingsReplaceTheTimingBitsAndDivisor) {
  CIniFile settings = test::register_settings();
  settings.write_int(L"FPGA", L"Enable", 1);
  settings.write_int(L"FPGA", L"EDO Mode", 0);
  settings.write_int(L"FPGA", L"System Clock Divisor", 2);
  settings.write_int(L"Power On Init", L"Disable ECC", 1);
  const Block block = build_power_on_init(settings, false, true, sample_flash(0x01));
  EXPECT_EQ(block[0], 0x70);  // read fast from FPGA, scramble bits from the flash
  EXPECT_EQ(block[1], 0x0B);  // option bit 0, divisor 2, timing field 8
}

// One row per traits[10] value, with the expected bit 1 of block byte 4 and bit 2 of block byte 5.
struct CopyBackCase {
  std::uint32_t mode;
  bool byte4_bit1;
  bool byte5_bit2;
};

// Modes 0 and 3 expect the same bits, mode 1 sets both and mode 2 only the byte-4 bit. Settings
// and flash are rebuilt on each pass so one row cannot leak into the next.
TEST(PowerOnInitTest, CopyBackModes) {
  const CopyBackCase cases[] = {{0, false, true}, {1, true, true}, {2, true, false}, {3, false, true}};
  for (const auto& c : cases) {
    CIniFile settings = test::register_settings();
    RegisterFlashFigures flash = sample_flash(0xEC);
    flash.traits[10] = c.mode;
    const Block block = build_power_on_init(settings, false, false, flash);
    EXPECT_EQ((block[4] >> 1) & 1, c.byte4_bit1) << c.mode;
    EXPECT_EQ((block[5] >> 2) & 1, c.byte5_bit2) << c.mode;
  }
}

// 300 does not fit the byte that timing values take in the block, so the build must throw CError
// rather than narrow it.
TEST(PowerOnInitTest, TimingValuesBeyondAByteAreRejected) {
  CIniFile settings = test::register_settings();
  RegisterFlashFigures flash = sample_flash(0xEC);
  flash.timing[6] = 300;
  EXPECT_THROW(build_power_on_init(settings, false, false, flash), CError);
}

// With Capacity Type 1 the claim for 1000 MiB raw must be whole MiB, above 512 MiB, not above raw,
// and minimal: its file system reaches 512 in data_size() / 2048 while one MiB less falls short.
// Type 0 returns raw unchanged.
TEST(CardCapacityTest, BinCapacityIsTheSmallestVolumeHoldingTheBinSize) {
  CIniFile settings = test::register_settings();
  settings.write_int(L"Capacity", L"Type", 1);
  const std::uint64_t raw = 1000 * MiB;
  const std::uint64_t capacity = card_capacity(settings, raw);
  EXPECT_GT(capacity, 512 * MiB);
  EXPECT_LE(capacity, raw);
  EXPECT_EQ(capacity % MiB, 0u);
  const auto volume = make_file_system(0, static_cast<std::uint32_t>(capacity / 512), 0, "");
  EXPECT_GE(volume->data_size() / 2048, 512u);
  const auto smaller = make_file_system(0, static_cast<std::uint32_t>((capacity - MiB) / 512), 0, "");
  EXPECT_LT(smaller->data_size() / 2048, 512u);

  settings.write_int(L"Capacity", L"Type", 0);
  EXPECT_EQ(card_capacity(settings, raw), raw);
}

// 64 MiB raw leaves no size meeting the bin, so Type 1 must throw; FAIL after the call catches
// silent acceptance, and both code and text are pinned.
TEST(CardCapacityTest, NoBinBelowTheRawCapacity) {
  CIniFile settings = test::register_settings();
  settings.write_int(L"Capacity", L"Type", 1);
  try {
    card_capacity(settings, 64 * MiB);
    FAIL() << "accepted";
  } catch (const CError& error) {
    EXPECT_EQ(error.code(), 0x2000003);
    EXPECT_EQ(error.message(), L"[Error] : Out of valid block count.");
  }
}

struct RootCase {
  std::uint64_t user_bytes;
  int force_sd11;
  bool high_capacity;
  std::uint8_t scr_first_byte;
  std::uint64_t host_capacity;
};

// 2 GiB - 512 KiB stays standard (CSD bits 127..126 zero), 2 GiB turns high capacity, and Force
// SD1.1 keeps 3 GiB standard with SCR byte 0x01. In every row the host-side CSD capacity equals
// user_bytes. The SD status flag follows user_bytes >= 2 GiB even in the forced row.
TEST(RootRegistersTest, RegistersAcrossTheCapacityBoundary) {
  const RootCase cases[] = {
      {1 * GiB, 0, false, 0x02, 1 * GiB},
      {2 * GiB - 512 * KiB, 0, false, 0x02, 2 * GiB - 512 * KiB},
      {2 * GiB, 0, true, 0x02, 2 * GiB},
      {8 * GiB, 0, true, 0x02, 8 * GiB},  // "SCR V3.0" (its byte 3 is 3)
      {3 * GiB, 1, false, 0x01, 3 * GiB},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user_bytes);
    CIniFile settings = test::register_settings();
    settings.write_int(L"Card Type", L"Force SD1.1 for 4GB", c.force_sd11);
    SpeedTable speed = read_speed_table(settings, L"ec d7 98 ca 54 ff", 1);
    const RootRegisters registers = build_root_registers(settings, {c.user_bytes, 512, 0}, speed);
    EXPECT_EQ(registers.capacity, c.user_bytes);
    EXPECT_EQ(registers.high_capacity, c.high_capacity);
    EXPECT_EQ(registers.forced_sd11, c.force_sd11 != 0);
    EXPECT_EQ(test::register_bits(registers.sd_csd, 127, 126), c.high_capacity ? 1u : 0u);
    EXPECT_EQ(test::sd_csd_capacity(registers.sd_csd), c.host_capacity);
    EXPECT_EQ(registers.sd_scr[0], c.scr_first_byte);
    EXPECT_TRUE(test::register_crc_is_right(registers.sd_csd));
    EXPECT_TRUE(test::register_crc_is_right(registers.mmc_csd));
    EXPECT_TRUE(test::register_crc_is_right(registers.mmc_cid));
    EXPECT_EQ(registers.sd_status.high_capacity(), c.user_bytes >= 2 * GiB);
    // These three values are fixed whatever the size.
    EXPECT_EQ(registers.version, 2);
    EXPECT_EQ(registers.writable_once_flag, 15);
    EXPECT_EQ(registers.password_count, 255);
  }
}

// For the forced 3 GiB card, bytes 8 to 10 of the SD status image must stay zero.
TEST(RootRegistersTest, ForcedSd11LeavesTheSpeedFieldsOfSsrType2Zero) {
  CIniFile settings = test::register_settings();
  settings.write_int(L"Card Type", L"Force SD1.1 for 4GB", 1);
  SpeedTable speed = read_speed_table(settings, L"ec d7 98 ca 54 ff", 1);
  const RootRegisters registers = build_root_registers(settings, {3 * GiB, 512, 0}, speed);
  EXPECT_EQ(registers.sd_scr[0], 0x01);
  EXPECT_EQ(registers.sd_status.image()[8], 0);
  EXPECT_EQ(registers.sd_status.image()[9], 0);
  EXPECT_EQ(registers.sd_status.image()[10], 0);
}

TEST(RootRegistersTest, MmcCidCarriesTheClaimedCapacityName) {
  CIniFile settings = test::register_settings();
  SpeedTable speed = read_speed_table(settings, L"ec d7 98 ca 54 ff", 1);
  const RootRegisters registers = build_root_registers(settings, {1 * GiB, 512, 0}, speed);
  // For 1 GiB, bytes 3 to 8 of the MMC CID are "MMC1G " with a trailing space filling the sixth
  // byte.
  EXPECT_EQ(std::string(registers.mmc_cid.begin() + 3, registers.mmc_cid.begin() + 9), "MMC1G ");
}

}  // namespace
}  // namespace plessa
