#include "platform/codepage.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Codepage, ChineseRoundTripsThroughGbk) {
  const std::string text = "\xE6\xB5\x8B\xE8\xAF\x95 ok";  // "测试 ok"
  const std::string gbk = utf8_to_gbk(text);
  EXPECT_EQ(gbk, "\xB2\xE2\xCA\xD4 ok");
  EXPECT_EQ(gbk_to_utf8(gbk), text);
}

}  // namespace
}  // namespace platform
