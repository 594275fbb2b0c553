/*
 * Table tests of two decoders of the eight-character answer a device gives about its CPU.
 * decode_boot_answer returns a code and sets cpu_id only on a match, and decode_variant_answer
 * maps the same text to its own set of codes. The cases cover exact matches, trailing text,
 * embedded zero bytes, lower case, an empty answer and a short answer.
 */
#include "tool/device/cpu_answer.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnbeck {
namespace {

struct AnswerCase {
  std::string answer;
  int boot_code;
  // An unmatched answer must leave the sentinel in place, which proves the decoder did not write
  // cpu_id.
  std::uint32_t boot_cpu_id;  // 0xFFFF = left unchanged
  int variant_code;
};

class CpuAnswerDecoders : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(CpuAnswerDecoders, MapTheAnswer) {
  const AnswerCase& c = GetParam();
  std::uint32_t cpu_id = 0xFFFF;
  EXPECT_EQ(decode_boot_answer(c.answer, cpu_id), c.boot_code);
  EXPECT_EQ(cpu_id, c.boot_cpu_id);
  EXPECT_EQ(decode_variant_answer(c.answer), c.variant_code);
}

// "Boot6325" and "QV6105B1" match only the variant decoder, and "QV6430V1" gives different codes
// from each decoder (3 and 6). The two tables are separate.
INSTANTIATE_TEST_SUITE_P(
    Answers, CpuAnswerDecoders,
    ::testing::Values(AnswerCase{"QV6210V1", 1, 0x6210, 1}, AnswerCase{"QV6320V1", 2, 0x6320, 2},
                      AnswerCase{"QV6430V1", 3, 0x6430, 6}, AnswerCase{"QV6540V1", 4, 0x6540, 0},
                      AnswerCase{"Boot6210", 5, 0x6210, 3}, AnswerCase{"Boot6320", 6, 0x6320, 0},
                      AnswerCase{"Boot6430", 7, 0x6430, 0}, AnswerCase{"Boot6540", 8, 0x6540, 0},
                      AnswerCase{"QV6105B1", 0, 0xFFFF, 4}, AnswerCase{"Boot6325", 0, 0xFFFF, 5},
                      // Only the first 8 characters count; a zero byte ends the answer early.
                      AnswerCase{"QV6210V1trailing", 1, 0x6210, 1},
                      AnswerCase{std::string("QV6210\0\0", 8), 0, 0xFFFF, 0},
                      AnswerCase{std::string("Boot\0" "6210", 9), 0, 0xFFFF, 0},
                      AnswerCase{"qv6210v1", 0, 0xFFFF, 0}, AnswerCase{"", 0, 0xFFFF, 0},
                      AnswerCase{"QV6210V", 0, 0xFFFF, 0}));

// answer_text copies at most eight bytes and stops early at the first zero byte. The bytes after
// that zero are ignored.
TEST(CpuAnswer, TextStopsAtEightCharactersOrAZero) {
  CpuAnswer full{'B', 'o', 'o', 't', '6', '4', '3', '0'};
  EXPECT_EQ(answer_text(full), "Boot6430");
  CpuAnswer short_answer{'Q', 'V', '\0', 'x', 'x', 'x', 'x', 'x'};
  EXPECT_EQ(answer_text(short_answer), "QV");
}

}  // namespace
}  // namespace tarnbeck
