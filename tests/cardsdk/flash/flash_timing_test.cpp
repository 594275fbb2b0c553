// The part's timing list and what RW Cycle and Form Factor pick from it.
#include <gtest/gtest.h>

#include "cardsdk/base/error.h"
#include "cardsdk/flash/flash.h"
#include "tests/cardsdk/flash/flash_dir.h"

namespace plessa {
namespace {

using Id = std::array<std::uint8_t, 6>;

// Builds an ID record for positions 0 up to chips − 1, each holding the same six ID bytes at
// offset chip × 6, with every other byte left 0xFF. With 3 chips, bytes 0 to 17 are filled.
FlashIdRecord record_with_chips(int chips) {
  FlashIdRecord out{};
  out.fill(0xFF);
  const Id part{0xEC, 0xDA, 0x10, 0x95, 0x44, 0xFF};
  for (int chip = 0; chip < chips; ++chip) std::copy(part.begin(), part.end(), out.begin() + chip * 6);
  return out;
}

class FlashTimingTest : public testing::Test {
 protected:
  FlashTimingTest() {
    // The traits entry and the timing section are both filed under the key the six ID bytes spell,
    // so a part built by identified() finds both.
    dir_.write("FlashTraits.ini",
               L"[Traits]\r\nec da 10 95 44 ff = 1 1 2048 64 2 1 1 0 0 0 0 0 0 0 0 0 0 64 0 0 0 0 0 0 0 0 0 0 0 "
               L"K9F2G08U0B_K9F2G08U0C;\r\n");
    dir_.write("FlashTiming.ini",
               L"[ec da 10 95 44 ff]\r\nK9F2G08U0B = 58 60 47 49 1 0 3 1 0 2 4 7 40 45 9;\r\n"
               L"Other = 1 2 3;\r\n");
  }
  CFlash identified(int chips) {
    CFlash flash;
    // The IDs go in before LoadTraits, which reads the traits entry for the part they name.
    flash.SetFlashIds(record_with_chips(chips), 0);
    flash.LoadTraits(dir_.path());
    return flash;
  }
  test::FlashDirectory dir_;
};

TEST_F(FlashTimingTest, ListFillsTheRecordByFormFactor) {
  CFlash flash = identified(1);
  flash.LoadTiming(dir_.path(), 0, L"", 0);
  const FlashTimingRecord& t = flash.timing();
  // Form factor 0 takes the first of each pair (58, 47). The rest land in order: 1 0 for the
  // options, 3 for value_8, 1 0 for the capabilities, then 2, 4, 7, 40, 45 and 9.
  EXPECT_TRUE(t.option_a);
  EXPECT_FALSE(t.option_b);
  EXPECT_TRUE(t.capability_a);
  EXPECT_FALSE(t.capability_b);
  EXPECT_EQ(t.bus_timing, 58);
  EXPECT_EQ(t.bus_timing_2, 47);
  EXPECT_EQ(t.value_8, 3);
  EXPECT_EQ(t.min_delay, 2);
  EXPECT_EQ(t.value_11, 4);
  EXPECT_EQ(t.max_delay, 7);
  EXPECT_EQ(t.speed_1, 40);
  EXPECT_EQ(t.speed_2, 45);
  EXPECT_EQ(t.value_17, 9);

  // The second value of each pair, 60 and 49, is what the cap gives.
  flash.LoadTiming(dir_.path(), 0, L"", 5);  // capped at 1
  EXPECT_EQ(flash.timing().bus_timing, 60);
  EXPECT_EQ(flash.timing().bus_timing_2, 49);
}

TEST_F(FlashTimingTest, RwCycleSpeedsAndTheManyChipBonus) {
  // Each RW Cycle above 0 replaces both list speeds (40 and 45) with a single speed. Cycles 10 and
  // 12 give the same 88.
  const std::pair<int, int> rows[] = {{2, 25}, {5, 40}, {8, 60}, {9, 66}, {10, 88}, {12, 88}};
  for (const auto& [cycle, speed] : rows) {
    CFlash flash = identified(1);
    flash.LoadTiming(dir_.path(), cycle, L"", 0);
    EXPECT_EQ(flash.timing().speed_1, speed) << cycle;
    EXPECT_EQ(flash.timing().speed_2, speed) << cycle;
  }
  // With three chips at cycle 0, both list speeds rise by 5, to 45 and 50.
  CFlash three = identified(3);
  three.LoadTiming(dir_.path(), 0, L"", 0);
  EXPECT_EQ(three.timing().speed_1, 45);
  EXPECT_EQ(three.timing().speed_2, 50);
}

TEST_F(FlashTimingTest, FailuresOfTheTimingFile) {
  CFlash flash = identified(1);
  try {
    // RW Cycle 1 with no part name is refused as an incorrect part number, though cycle 0 with no
    // name succeeds in the tests above.
    flash.LoadTiming(dir_.path(), 1, L"", 0);
    ADD_FAILURE();
  } catch (const CError& error) {
    EXPECT_EQ(error.code(), 0x5000004);
    EXPECT_EQ(error.message(), L"[Error] : Incorrect flash part number.");
  }
  try {
    flash.LoadTiming(dir_.path(), 1, L"Other", 0);  // three numbers, not 15
    ADD_FAILURE();
  } catch (const CError& error) {
    EXPECT_EQ(error.code(), 0x5000004);
  }
  try {
    // A negative form factor is refused with a message naming the setting and its section.
    flash.LoadTiming(dir_.path(), 0, L"", -1);
    ADD_FAILURE();
  } catch (const CError& error) {
    EXPECT_NE(error.message().find(L"\"Form Factor\" in the [System]"), std::wstring::npos);
  }
  test::FlashDirectory other;
  // This timing file has a section only for another part, so the lookup of the identified key
  // fails with code −1.
  other.write("FlashTiming.ini", L"[ec d5 14 b6 74 ff]\r\nK9GAG08U0M = 1;\r\n");
  try {
    flash.LoadTiming(other.path(), 0, L"", 0);
    ADD_FAILURE();
  } catch (const CError& error) {
    EXPECT_EQ(error.code(), -1);
    EXPECT_EQ(error.message(), L"[Error] : Cann't find [ec da 10 95 44 ff] flash timing.");
  }
}

}  // namespace
}  // namespace plessa
