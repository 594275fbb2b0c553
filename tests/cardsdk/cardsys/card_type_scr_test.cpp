// Card type predicates, the speed table and the SCR choice.
#include <gtest/gtest.h>

#include "cardsdk/base/error.h"
#include "cardsdk/cardsys/card_type.h"
#include "cardsdk/cardsys/scr.h"
#include "cardsdk/cardsys/speed_table.h"
#include "register_settings_fixture.h"

namespace plessa {
namespace {

constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
constexpr std::uint64_t GiB = MiB * 1024;

struct TypeCase {
  int specify;
  int high_capacity_card;
  int force_sd11;
  std::uint64_t capacity;
  bool high_capacity;
  bool forced;
};

TEST(CardTypeTest, HighCapacityAndForcedSd11) {
  // Without Specify, 2 GiB and up is high capacity. Force SD1.1 turns 2 GiB up to 4 GiB - 1 MiB
  // into forced SD 1.1 instead, and 4 GiB is high again. With Specify set, "High Capacity Card"
  // decides at any size: 1 GiB is high and 8 GiB is not, while forcing still applies at 3 GiB.
  const TypeCase cases[] = {
      {0, 0, 0, 2 * GiB - MiB, false, false}, {0, 0, 0, 2 * GiB, true, false},
      {0, 0, 1, 2 * GiB - MiB, false, false}, {0, 0, 1, 2 * GiB, false, true},
      {0, 0, 1, 3 * GiB, false, true},        {0, 0, 1, 4 * GiB - MiB, false, true},
      {0, 0, 1, 4 * GiB, true, false},        {1, 1, 0, 1 * GiB, true, false},
      {1, 0, 0, 8 * GiB, false, false},       {1, 0, 1, 3 * GiB, false, true},
  };
  for (const auto& c : cases) {
    // The three flags print as adjacent digits, so "001" means only Force SD1.1 is set.
    SCOPED_TRACE(testing::Message() << c.specify << c.high_capacity_card << c.force_sd11 << " " << c.capacity);
    CIniFile settings = test::register_settings();
    settings.write_int(L"Card Type", L"Specify", c.specify);
    settings.write_int(L"Card Type", L"High Capacity Card", c.high_capacity_card);
    settings.write_int(L"Card Type", L"Force SD1.1 for 4GB", c.force_sd11);
    EXPECT_EQ(is_high_capacity(settings, c.capacity), c.high_capacity);
    EXPECT_EQ(is_forced_sd11(settings, c.capacity), c.forced);
  }
}

TEST(SpeedTableTest, EntriesByChipCount) {
  CIniFile settings = test::register_settings();
  // The six tail entries are the same for every chip count. Only the first three entries change,
  // and three and four chips share a head.
  const std::uint32_t tail[] = {0x11, 0x22, 0x31, 0x32, 0x34, 0x38};
  const std::uint32_t heads[][3] = {{2, 1, 9}, {4, 2, 9}, {6, 3, 10}, {6, 3, 10}};
  for (unsigned chips = 1; chips <= 4; ++chips) {
    const SpeedTable table = read_speed_table(settings, L"ec d7 98 ca 54 ff", chips);
    for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(table.entries[i], heads[chips - 1][i]) << chips;
    for (unsigned i = 0; i < 6; ++i) EXPECT_EQ(table.entries[3 + i], tail[i]);
  }
  // A "Speed Class" entry with only three numbers is refused with the same code as a CSD key with
  // the wrong count.
  settings.write_string(L"Speed Class", L"ec d7 98 ca 54 ff", L"1 2 3");
  try {
    read_speed_table(settings, L"ec d7 98 ca 54 ff", 1);
    FAIL() << "accepted";
  } catch (const CError& error) {
    EXPECT_EQ(error.code(), 0x4000004);
  }
}

struct ScrCase {
  int force_sd11;
  int scr_type;
  int sd_spec;
  int sd_spec_type;  // -1: key absent (default 0)
  std::uint64_t capacity;
  unsigned index;
  std::uint32_t speed_class_after;  // table entry 0, 6 before
};

TEST(ScrTest, IndexRules) {
  // Forcing SD 1.1 gives index 1. Otherwise exactly 2 GiB gives 2 and anything above gives 3. With
  // SD Spec Type 1, up to 32 GiB gives 2 and lowers the class from 6 to 3, while 32 GiB + 1 MiB
  // returns to 3 with the class unchanged. SCR Type 0 takes the index from "SD Spec".
  const ScrCase cases[] = {
      {1, 1, 0, -1, 3 * GiB, 1, 6},   // forced SD 1.1 wins
      {0, 1, 0, -1, 2 * GiB, 2, 6},   // exactly 2 GiB
      {0, 1, 0, -1, 2 * GiB + MiB, 3, 6},
      {0, 1, 0, 0, 32 * GiB, 3, 6},
      {0, 1, 0, 1, 16 * GiB, 2, 3},   // SD Spec Type 1: SCR 2.0 and class lowered to 3
      {0, 1, 0, 1, 32 * GiB + MiB, 3, 6},
      {0, 0, 0, -1, 8 * GiB, 0, 6},   // "SD Spec" names the index
      {0, 0, 3, -1, 1 * GiB, 3, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.force_sd11 << c.scr_type << c.sd_spec << c.sd_spec_type << " " << c.capacity);
    CIniFile settings = test::register_settings();
    settings.write_int(L"Card Type", L"Force SD1.1 for 4GB", c.force_sd11);
    settings.write_int(L"SD Register", L"SCR Type", c.scr_type);
    settings.write_int(L"SD Register", L"SD Spec", c.sd_spec);
    if (c.sd_spec_type >= 0) settings.write_int(L"SD Register", L"SD Spec Type", c.sd_spec_type);
    SpeedTable speed = read_speed_table(settings, L"ec d7 98 ca 54 ff", 3);
    EXPECT_EQ(scr_index(settings, c.capacity, speed), c.index);
    EXPECT_EQ(speed.speed_class(), c.speed_class_after);
  }
}

TEST(ScrTest, ImageOfTheChosenKey) {
  CIniFile settings = test::register_settings();
  SpeedTable speed = read_speed_table(settings, L"ec d7 98 ca 54 ff", 1);
  // At the default settings, the 2 GiB and 8 GiB images differ only in byte 3.
  EXPECT_EQ(build_scr(settings, 2 * GiB, speed), (ScrImage{0x02, 0x35, 0x80, 0, 0, 0, 0, 0}));
  EXPECT_EQ(build_scr(settings, 8 * GiB, speed), (ScrImage{0x02, 0x35, 0x80, 0x03, 0, 0, 0, 0}));
}

TEST(ScrTest, SdSpecOutsideTheFourImagesNamesTheKey) {
  // "4" is just past the four images and "-1" is below them. Both give 0x4000003 with the key name
  // in the message.
  for (const wchar_t* value : {L"4", L"-1"}) {
    CIniFile settings = test::register_settings();
    settings.write_int(L"SD Register", L"SCR Type", 0);
    settings.write_string(L"SD Register", L"SD Spec", value);
    SpeedTable speed = read_speed_table(settings, L"ec d7 98 ca 54 ff", 1);
    try {
      build_scr(settings, GiB, speed);
      ADD_FAILURE() << "accepted";
    } catch (const CError& error) {
      EXPECT_EQ(error.code(), 0x4000003);
      EXPECT_NE(error.message().find(L"\"SD Spec\""), std::wstring::npos);
    }
  }
}

}  // namespace
}  // namespace plessa
