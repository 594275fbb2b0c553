/*
 * Checks how build_uid lays out time, random values and a CRC, how uid_text prints the result, and
 * that make_uid takes its time from the given clock while drawing fresh random values.
 */
#include "tool/jobs/engine/uid.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "tool/jobs/engine/piece_crc.h"

namespace tarnbeck {
namespace {

const platform::LocalTime kTime{2026, 12, 12, 16, 5, 9, 789, 6};

TEST(Uid, LaysOutTimeRandomAndCrc) {
  const auto uid = build_uid(kTime, UidRandom{0x1234, 0x7F01, 0x7ABC});
  // 2026 is 0x07EA and 789 ms is 0x0315, both high byte first. Next come the high bytes of r0 and
  // r1, then r2 whole (0x7A, 0xBC) and two zero bytes. Byte 15 is the CRC of the first 15.
  const std::array<std::uint8_t, 15> expected_head = {0x07, 0xEA, 12, 12, 16, 5, 9, 0x03, 0x15,
                                                       0x12, 0x7F, 0x7A, 0xBC, 0x00, 0x00};
  EXPECT_TRUE(std::equal(expected_head.begin(), expected_head.end(), uid.begin()));
  EXPECT_EQ(uid[15], crc8_onewire(std::span<const std::uint8_t>(uid.data(), 15)));
  EXPECT_EQ(uid_text(uid), "nandUID: 07ea 0c0c 1005 0903 1512 7f7a bc00 00" +
                               [&] {
                                 char tail[3];
                                 std::snprintf(tail, sizeof tail, "%02x", uid[15]);
                                 return std::string(tail);
                               }());
}

TEST(Uid, MakeUidUsesLocalTimeAndDrawsFreshValues) {
  const platform::FixedClock clock(kTime);
  std::array<std::uint8_t, kUidSize> first{}, second{};
  std::string first_text, second_text;
  make_uid(first, first_text, clock);
  make_uid(second, second_text, clock);

  // Zero random values keep the comparison to the nine time bytes.
  EXPECT_TRUE(std::equal(first.begin(), first.begin() + 9, build_uid(kTime, {}).begin()));
  EXPECT_EQ(first_text, uid_text(first));
  EXPECT_EQ(second_text, uid_text(second));
  // Same second, same millisecond: only the random bytes tell them apart.
  EXPECT_NE(std::vector(first.begin() + 9, first.begin() + 13), std::vector(second.begin() + 9, second.begin() + 13));
}

TEST(Uid, RandomValuesStayInTheGeneratorRange) {
  for (int i = 0; i < 200; ++i) {
    const UidRandom r = draw_uid_random();
    ASSERT_LE(r.r0, 32767);
    ASSERT_LE(r.r1, 32767);
    ASSERT_LE(r.r2, 32767);
  }
}

}  // namespace
}  // namespace tarnbeck
