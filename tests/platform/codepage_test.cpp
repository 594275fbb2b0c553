/*
 * Tests conversion among UTF-8, GBK and wide strings. Valid text must round-trip through every
 * pair. Bad input never fails: decoding to UTF-8 gives U+FFFD for each bad unit, and encoding to
 * GBK gives '?'.
 */
#include "platform/codepage.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

TEST(Codepage, ChineseRoundTripsThroughGbkAndWide) {
  const std::string text = "\xE6\xB5\x8B\xE8\xAF\x95 ok \xE2\x82\xAC";  // "测试 ok €"
  const std::string gbk = utf8_to_gbk(text);
  EXPECT_EQ(gbk, "\xB2\xE2\xCA\xD4 ok \x80");
  EXPECT_EQ(gbk_to_utf8(gbk), text);
  const std::wstring wide = utf8_to_wide(text);
  EXPECT_EQ(wide, L"\x6D4B\x8BD5 ok \x20AC");
  EXPECT_EQ(wide_to_utf8(wide), text);
  // The direct wide and GBK conversions must agree with going through UTF-8.
  EXPECT_EQ(wide_to_gbk(wide), gbk);
  EXPECT_EQ(gbk_to_wide(gbk), wide);
}

TEST(Codepage, InvalidInputIsReplacedNotFatal) {
  const struct {
    const char* name;
    std::string input;
    std::string expected;
  } gbk_cases[] = {
      {"truncated double-byte character", "ab\xB2", "ab" + kReplacement},
      {"byte that starts nothing", "a\xFF" "b", "a" + kReplacement + "b"},
      {"lead byte with a bad second byte", "\xB2\x7F" "c", kReplacement + "\x7F" "c"},
  };
  // SCOPED_TRACE tags each check with its case name, so a failure shows which input broke.
  for (const auto& c : gbk_cases) {
    SCOPED_TRACE(c.name);
    // In the third case only the lead byte is replaced. The byte after it is read again on its own
    // and kept.
    EXPECT_EQ(gbk_to_utf8(c.input), c.expected);
  }

  const struct {
    const char* name;
    std::string input;
    std::string expected_gbk;
  } utf8_cases[] = {
      {"lone continuation byte", "a\x80z", "a?z"},
      {"truncated sequence", "a\xE6\xB5", "a?"},
      {"overlong slash", "\xC0\xAF", "??"},
      {"encoded surrogate", "\xED\xA0\x80", "?"},
      {"character outside GBK", "x\xF0\x9F\x98\x80y", "x?y"},
  };
  for (const auto& c : utf8_cases) {
    SCOPED_TRACE(c.name);
    // The count of '?' depends on the case. The overlong pair gives two, one per byte, while the
    // three-byte encoded surrogate gives one.
    EXPECT_EQ(utf8_to_gbk(c.input), c.expected_gbk);
  }

  // A lone surrogate in a wide string is invalid: it becomes U+FFFD in UTF-8 and '?' in GBK.
  EXPECT_EQ(wide_to_utf8(std::wstring{L'a', static_cast<wchar_t>(0xD800), L'b'}), "a" + kReplacement + "b");
  EXPECT_EQ(wide_to_gbk(std::wstring{L'a', static_cast<wchar_t>(0xDC00), L'b'}), "a?b");
  if constexpr (sizeof(wchar_t) == 4) {  // a code point beyond Unicode fits only a 32-bit wchar_t
    EXPECT_EQ(wide_to_utf8(std::wstring{L'a', static_cast<wchar_t>(0x110000)}), "a" + kReplacement);
    EXPECT_EQ(wide_to_gbk(std::wstring{static_cast<wchar_t>(0x110000)}), "?");
  }
}

}  // namespace
}  // namespace platform
