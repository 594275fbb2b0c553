// SD status, Ext CSD, switch function status and the system status image.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "cardsdk/base/error.h"
#include "cardsdk/cardsys/csd.h"
#include "cardsdk/cardsys/ext_csd.h"
#include "cardsdk/cardsys/sd_status.h"
#include "cardsdk/cardsys/switch_status.h"
#include "cardsdk/cardsys/system_status_image.h"
#include "register_settings_fixture.h"

namespace plessa {
namespace {

constexpr std::uint64_t KiB = 1024;
constexpr std::uint64_t MiB = KiB * 1024;
constexpr std::uint64_t GiB = MiB * 1024;

// Bytes 8 to 13 of the SD status image, the six bytes every case below compares.
std::vector<std::uint8_t> ssr_fields(const CSdStatus& status) {
  return {status.image().begin() + 8, status.image().begin() + 14};
}

struct SsrCase {
  int ssr_type;
  int value;  // [Speed Class] "Value"
  bool forced;
  // These bytes are compared as a whole against ssr_fields of the built status.
  std::vector<std::uint8_t> fields;  // bytes 8-13
};

// The SSR key is "2 1 9 0x100 10 1". With SSR Type 0 those values are packed into the six bytes: 9
// << 4 = 0x90, 0x100 as 0x01 0x00, and 10 << 2 | 1 = 0x29. With type 2 the first three bytes come
// from the chosen speed entries, so 6, 3 and 10 << 4 = 0xA0. The table shows Value 0, 6 and -1
// giving the same bytes, Value 3 and 4 giving their own bytes, and forced or type 1 giving zeros.
TEST(SdStatusTest, FieldsBySsrTypeAndSpeedValue) {
  // Three chips: speed table entries 6 (class), 3 (performance move), 10 (AU).
  const SsrCase cases[] = {
      {0, 0, false, {2, 1, 0x90, 0x01, 0x00, 0x29}},
      {2, 0, false, {6, 3, 0xA0, 0x01, 0x00, 0x29}},
      {2, 4, false, {4, 0, 0xA0, 0x01, 0x00, 0x29}},
      {2, 3, false, {3, 3, 0xA0, 0x01, 0x00, 0x29}},
      {2, 6, false, {6, 3, 0xA0, 0x01, 0x00, 0x29}},
      {2, -1, false, {6, 3, 0xA0, 0x01, 0x00, 0x29}},
      {2, 0, true, {0, 0, 0, 0, 0, 0}},
      {1, 0, false, {0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ssr_type << " " << c.value << " " << c.forced);
    // Each case reads a fresh copy, so the keys written in one case never reach the next.
    CIniFile settings = test::register_settings();
    settings.write_int(L"SD Register", L"SSR Type", c.ssr_type);
    settings.write_int(L"Speed Class", L"Value", c.value);
    const SpeedTable speed = read_speed_table(settings, L"ec d7 98 ca 54 ff", 3);
    // The first byte 0x40 sets bits 127..126 to 1, which the oracle reads as the high-capacity CSD
    // structure.
    CSdCSDV20 csd({0x40});
    csd.store_capacity(8 * GiB);
    const CSdStatus status = build_sd_status(settings, {8 * GiB, c.forced, 0, 512 * KiB}, speed, csd);
    EXPECT_EQ(ssr_fields(status), c.fields);
    EXPECT_TRUE(status.high_capacity());
  }
}

// The protected area is 3 units of 512 KiB, or 1.5 MiB. A standard CSD counts it in 256 KiB
// capacity units: 1.5 MiB / 256 KiB = 6. A high-capacity CSD stores the byte count 0x180000
// big-endian, which gives 00 18 00 00.
TEST(SdStatusTest, ProtectedAreaInBytesOrInCapacityUnits) {
  CIniFile settings = test::register_settings();
  const SpeedTable speed = read_speed_table(settings, L"ec d7 98 ca 54 ff", 1);
  CSdCSD standard({0x00});
  standard.store_capacity(1 * GiB);  // units of 2^(7+2) x 2^9 bytes = 256 KiB
  const CSdStatus small = build_sd_status(settings, {1 * GiB, false, 3, 512 * KiB}, speed, standard);
  EXPECT_FALSE(small.high_capacity());
  EXPECT_EQ(std::vector<std::uint8_t>(small.image().begin() + 4, small.image().begin() + 8),
            (std::vector<std::uint8_t>{0, 0, 0, 6}));
  CSdCSDV20 high({0x40});
  high.store_capacity(2 * GiB);
  const CSdStatus large = build_sd_status(settings, {2 * GiB, false, 3, 512 * KiB}, speed, high);
  EXPECT_TRUE(large.high_capacity());
  EXPECT_EQ(std::vector<std::uint8_t>(large.image().begin() + 4, large.image().begin() + 8),
            (std::vector<std::uint8_t>{0x00, 0x18, 0x00, 0x00}));
}

// Each SSR string puts one value just past its field width: 256 in 8 bits, 16 in 4, 0x10000 in 16,
// 64 in 6 and 4 in 2. SSR Type 0 makes build_sd_status use these raw values.
TEST(SdStatusTest, SsrValuesBeyondTheirFieldsAreRejected) {
  for (const wchar_t* ssr : {L"256 1 9 0x100 10 1", L"2 1 16 0x100 10 1", L"2 1 9 0x10000 10 1",
                             L"2 1 9 0x100 64 1", L"2 1 9 0x100 10 4"}) {
    CIniFile settings = test::register_settings();
    settings.write_int(L"SD Register", L"SSR Type", 0);
    settings.write_string(L"SD Register", L"SSR", ssr);
    const SpeedTable speed = read_speed_table(settings, L"ec d7 98 ca 54 ff", 1);
    CSdCSDV20 csd({0x40});
    csd.store_capacity(8 * GiB);
    EXPECT_THROW(build_sd_status(settings, {8 * GiB, false, 0, 512 * KiB}, speed, csd), CError);
  }
}

// The 19 Ext CSD values land at the listed offsets. Three of them are 0, so 16 bytes of the 512
// are nonzero.
TEST(ExtCsdTest, FieldsAndSectorCount) {
  CIniFile settings = test::register_settings();
  const ExtCsdImage small = build_ext_csd(settings, 2 * GiB);
  const std::pair<std::size_t, std::uint8_t> fields[] = {
      {504, 1}, {210, 10}, {209, 11}, {208, 12}, {207, 13}, {206, 14}, {205, 15}, {203, 20}, {202, 21}, {201, 22},
      {200, 23}, {196, 3}, {194, 2}, {192, 5}, {191, 0}, {189, 0}, {187, 0}, {185, 1}, {183, 2}};
  std::size_t set_bytes = 0;
  for (const auto& [at, value] : fields) EXPECT_EQ(small[at], value) << at;
  for (std::uint8_t byte : small) set_bytes += byte != 0;
  EXPECT_EQ(set_bytes, 16u);
  EXPECT_EQ(small[212] | small[213] | small[214] | small[215], 0);  // exactly 2 GiB: no sector count

  // The sector count is little-endian at 212..215. (2 GiB + 512 KiB) / 512 = 4195328 = 0x00400400,
  // which gives 00 04 40 00. 8 GiB / 512 = 0x01000000, which gives 00 00 00 01.
  const ExtCsdImage large = build_ext_csd(settings, 2 * GiB + 512 * KiB);
  EXPECT_EQ(std::vector<std::uint8_t>(large.begin() + 212, large.begin() + 216),
            (std::vector<std::uint8_t>{0x00, 0x04, 0x40, 0x00}));
  const ExtCsdImage eight = build_ext_csd(settings, 8 * GiB);
  EXPECT_EQ(std::vector<std::uint8_t>(eight.begin() + 212, eight.begin() + 216),
            (std::vector<std::uint8_t>{0x00, 0x00, 0x00, 0x01}));
}

// Each value fills two big-endian bytes of the 512-byte image, so 256 values fill it completely.
// The last given value is 0, which makes byte 2*count-1 zero. No given value holds an 0xFF byte,
// so the 0xFF count is exactly the unfilled tail.
TEST(SwitchStatusTest, KeepsEveryValueGivenAndFillsTheRestWithFF) {
  for (std::size_t count : {std::size_t{102}, std::size_t{150}, std::size_t{256}}) {
    CIniFile settings = test::register_settings();
    settings.write_string(L"Switch Function Status", L"Value", test::switch_status_values(count));
    const SwitchStatusImage image = build_switch_status(settings);
    EXPECT_EQ(image[0], 0x80);
    EXPECT_EQ(image[1], 0x01);
    EXPECT_EQ(image[14], 0x80);
    EXPECT_EQ(image[15], 0x08);
    EXPECT_EQ(image[2 * count - 1], 0x00) << count;
    if (count < 256) {
      EXPECT_EQ(image[2 * count], 0xFF) << count;
    }
    EXPECT_EQ(std::count(image.begin(), image.end(), 0xFF), static_cast<std::ptrdiff_t>(512 - 2 * count));
  }
}

// One settings object is reused, and each write replaces the whole Value key. Too few values give
// error 0x4000004 with the exact message. Too many values, or 103 values with one over 16 bits,
// give 0x4000003.
TEST(SwitchStatusTest, TooFewTooManyOrTooLargeValues) {
  CIniFile settings = test::register_settings();
  settings.write_string(L"Switch Function Status", L"Value", test::switch_status_values(101));
  try {
    build_switch_status(settings);
    ADD_FAILURE() << "accepted 101 values";
  } catch (const CError& error) {
    EXPECT_EQ(error.code(), 0x4000004);
    EXPECT_EQ(error.message(),
              L"[Ini File Error] CommCardSys.ini : Actual integer count = 101, not 102 when Read \"Value\" in the "
              L"[Switch Function Status].");
  }
  for (const std::wstring& value : {test::switch_status_values(257), test::switch_status_values(102) + L" 0x10000"}) {
    settings.write_string(L"Switch Function Status", L"Value", value);
    try {
      build_switch_status(settings);
      ADD_FAILURE() << "accepted";
    } catch (const CError& error) {
      EXPECT_EQ(error.code(), 0x4000003);
      EXPECT_NE(error.message().find(L"\"Value\" in the [Switch Function Status]"), std::wstring::npos);
    }
  }
}

// 256 distinct bytes in the permutation means every byte value appears once. The image starts with
// that permutation, carries the 7-byte entry at 320 and CID bytes 0-2 and 8-12 at 400. Those 7 + 8
// nonzero bytes are the only nonzero bytes from 256 on, which gives 15. Without an entry, bytes
// 320..326 stay zero.
TEST(SystemStatusImageTest, PermutationProtectionEntryAndIdentity) {
  const std::set<std::uint8_t> values(system_status_permutation().begin(), system_status_permutation().end());
  EXPECT_EQ(values.size(), 256u);
  RegisterImage cid{};
  for (std::size_t i = 0; i < 16; ++i) cid[i] = static_cast<std::uint8_t>(0xA0 + i);
  const SystemStatusImage image = build_system_status_image(cid, {1, 2, 3, 4, 5, 6, 7});
  EXPECT_TRUE(std::equal(system_status_permutation().begin(), system_status_permutation().end(), image.begin()));
  EXPECT_EQ(std::vector<std::uint8_t>(image.begin() + 320, image.begin() + 327),
            (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(std::vector<std::uint8_t>(image.begin() + 400, image.begin() + 408),
            (std::vector<std::uint8_t>{0xA0, 0xA1, 0xA2, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC}));
  std::size_t nonzero_tail = 0;
  for (std::size_t i = 256; i < 512; ++i) nonzero_tail += image[i] != 0;
  EXPECT_EQ(nonzero_tail, 15u);
  const SystemStatusImage plain = build_system_status_image(cid);
  EXPECT_TRUE(std::all_of(plain.begin() + 320, plain.begin() + 327, [](std::uint8_t b) { return b == 0; }));
}

}  // namespace
}  // namespace plessa
