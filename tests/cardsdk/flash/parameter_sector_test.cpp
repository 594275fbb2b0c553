// The parameter sector and the geometry code, byte by byte.
#include <gtest/gtest.h>

#include "cardsdk/flash/flash.h"
#include "tests/cardsdk/flash/flash_dir.h"

namespace plessa {
namespace {

TEST(ParameterSectorTest, TwoChipK9GAG08U0M) {
  test::FlashDirectory dir;
  dir.write("FlashTraits.ini",
            L"[Traits]\r\nec d5 14 b6 74 ff = 2 1 4096 128 4 1 1 0 0 0 0 0 0 0 0 0 0 128 0 0 0 0 1 0 0 0 0 0 0 "
            L"K9GAG08U0M;\r\n");
  dir.write("FlashTiming.ini", L"[ec d5 14 b6 74 ff]\r\nK9GAG08U0M = 58 58 47 47 0 0 1 1 1 3 1 6 40 40 5;\r\n");
  // Two copies of the ID, at positions 0 and 1, make two chips. Bytes from 12 on stay 0xFF.
  FlashIdRecord record{};
  record.fill(0xFF);
  const std::uint8_t id[] = {0xEC, 0xD5, 0x14, 0xB6, 0x74, 0xFF};
  std::copy(std::begin(id), std::end(id), record.begin());
  std::copy(std::begin(id), std::end(id), record.begin() + 6);
  CFlash flash;
  flash.SetFlashIds(record, 0);
  flash.LoadTraits(dir.path());
  // Traits are loaded before timing because the sector takes bytes from both.
  flash.LoadTiming(dir.path(), 0, L"", 0);

  CommandSector expected{};
  // Every byte not set below, including byte 13, is expected to be zero.
  expected[0] = 1;
  // 128 pages: base 128, code 4; 128 x 4096 = 2^19 -> 3 row bytes -> 0x20; 4 segments -> 2
  expected[1] = 0x26;
  expected[2] = 0x00;
  expected[3] = 0x80;
  expected[4] = 4;
  expected[5] = 0x02;  // 512
  expected[6] = 0x00;
  expected[7] = 0x44 | 0x08;  // multi-level cells, several segments
  expected[8] = 7;
  expected[9] = 0xEC;  // two chips
  expected[10] = 3;    // the minimum delay
  // 58 and 47 are bus_timing and bus_timing_2, the first and third timing numbers at form factor
  // 0.
  expected[11] = 58;
  expected[12] = 47;
  expected[14] = 0;
  expected[15] = 16;  // (128 - 6) / 4 = 30: class 28, 16 bits
  expected[16] = 0;
  expected[17] = 1;
  EXPECT_EQ(flash.parameter_sector(), expected);
  // Position 2's record bytes are all 0xFF, and its code is 0.
  EXPECT_EQ(flash.geometry_code(2), 0u);
}

TEST(ParameterSectorTest, GeometryCodes) {
  struct Row {
    unsigned pages, blocks, segments, code;
  };
  // The codes fit row bytes in the high nibble (3 → 0x20, 4 → 0x30), pages 64, 128, 256 and 512 as
  // 0, 4, 8 and 0xC, and segments 1, 2, 4 and 8 as 0 to 3. For example, 512 pages, 8 segments and
  // 4 bytes give 0x30 | 0xC | 3 = 0x3F.
  const Row rows[] = {
      {64, 2048, 2, 0x21},    // 2^17: 3 bytes
      {128, 4096, 4, 0x26},   // 2^19
      {128, 4152, 8, 0x27},   // space 8192: 2^20
      {256, 4096, 1, 0x28},   // 2^20
      {192, 65535, 1, 0x28},  // base 256 x 65536 = 2^24: 3 bytes
      {512, 65535, 8, 0x3F},  // 2^25: 4 bytes
  };
  for (const Row& row : rows) {
    test::FlashDirectory dir;
    // Only blocks, pages and segments change between rows. The ID and the other words stay fixed.
    dir.write("FlashTraits.ini", L"[Traits]\r\nec d5 14 b6 74 ff = 2 1 " + std::to_wstring(row.blocks) + L" " +
                                     std::to_wstring(row.pages) + L" " + std::to_wstring(row.segments) +
                                     L" 1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 P;\r\n");
    FlashIdRecord record{};
    record.fill(0xFF);
    const std::uint8_t id[] = {0xEC, 0xD5, 0x14, 0xB6, 0x74, 0xFF};
    std::copy(std::begin(id), std::end(id), record.begin());
    CFlash flash;
    flash.SetFlashIds(record, 0);
    flash.LoadTraits(dir.path());
    EXPECT_EQ(flash.geometry_code(0), row.code) << row.pages << " " << row.blocks;
  }
}

}  // namespace
}  // namespace plessa
