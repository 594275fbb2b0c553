/*
 * Tests compare_readback, which compares written and read buffers laid out as units of page plus
 * spare bytes. It returns 1 on a match and 0 on a mismatch, and skips each unit's spare bytes from
 * offset 24 on. Each case flips one byte and expects 0 or 1 depending on where that byte falls.
 * With a 2048 + 64 unit of 2112 bytes, offsets 2048 to 2071 are compared and 2072 to 2111 are
 * skipped.
 */
#include "tool/jobs/engine/readback.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarnbeck {
namespace {

struct CompareCase {
  const char* name;
  std::uint32_t page;
  std::uint32_t spare;
  std::uint32_t length;
  std::uint32_t changed_offset;
  int expected;
};

class CompareReadback : public testing::TestWithParam<CompareCase> {};

TEST_P(CompareReadback, ComparesAllButTheSpareTail) {
  const CompareCase& c = GetParam();
  std::vector<std::uint8_t> written(c.length);
  for (std::size_t i = 0; i < written.size(); ++i) written[i] = static_cast<std::uint8_t>(i * 31 + 7);
  std::vector<std::uint8_t> read = written;
  // Identical buffers must match before the flip, so a failure afterward comes only from the one
  // changed byte.
  ASSERT_EQ(compare_readback(written.data(), read.data(), c.length, c.page, c.spare), 1);
  // XOR with 0x5A always changes the byte, since 0x5A is not zero.
  read[c.changed_offset] ^= 0x5A;
  EXPECT_EQ(compare_readback(written.data(), read.data(), c.length, c.page, c.spare), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Units, CompareReadback,
    testing::Values(
        CompareCase{"first_page_byte", 2048, 64, 3 * 2112, 0, 0},
        CompareCase{"last_compared_spare_byte", 2048, 64, 3 * 2112, 2048 + 23, 0},
        CompareCase{"first_skipped_spare_byte", 2048, 64, 3 * 2112, 2048 + 24, 1},
        CompareCase{"last_skipped_spare_byte", 2048, 64, 3 * 2112, 2111, 1},
        CompareCase{"first_byte_of_next_page", 2048, 64, 3 * 2112, 2112, 0},
        CompareCase{"skipped_in_third_unit", 2048, 64, 3 * 2112, 2 * 2112 + 2100, 1},
        CompareCase{"partial_last_unit_compared", 2048, 64, 2 * 2112 + 100, 2 * 2112 + 99, 0},
        CompareCase{"partial_last_unit_spare_skipped", 2048, 64, 2 * 2112 + 2090, 2 * 2112 + 2080, 1},
        CompareCase{"spare_24_skips_nothing", 512, 24, 4 * 536, 535, 0},
        CompareCase{"no_spare_compares_everything", 2048, 0, 8192, 8191, 0},
        CompareCase{"large_page_spare_tail", 4096, 128, 2 * 4224, 4096 + 127, 1}),
    [](const testing::TestParamInfo<CompareCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnbeck
