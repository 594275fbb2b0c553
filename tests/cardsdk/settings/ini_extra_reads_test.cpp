// Integer lists of at least N values and hexadecimal values without "0x".
#include <gtest/gtest.h>

#include "cardsdk/base/error.h"
#include "cardsdk/settings/ini_extra_reads.h"

namespace plessa {
namespace {

// Shared input has one section [A] whose keys hold three-value and six-value lists, a bare hex
// value, a 0x-prefixed one, a nine-digit one, an empty one and FFFFFFFF. The name c.ini appears in
// error messages.
CIniFile sample() {
  return CIniFile::from_text(L"[A]\r\nthree = 1, 2 ,3; six = 1 2 3 4 5 0x10; rev = 01a0; bad = 0x1; long = 123456789;\r\n"
                             L"empty = ; max = FFFFFFFF;\r\n",
                             L"c.ini");
}

// read_ints_at_least returns every value when at least the asked count is present. So "six" gives
// all six values, with 0x10 read as 16, and not just the first three.
TEST(IniExtraReadsTest, AtLeastKeepsEveryValue) {
  CIniFile settings = sample();
  EXPECT_EQ(read_ints_at_least(settings, L"A", L"six", 3), (std::vector<unsigned>{1, 2, 3, 4, 5, 16}));
  EXPECT_EQ(read_ints_at_least(settings, L"A", L"three", 3), (std::vector<unsigned>{1, 2, 3}));
}

// The fixed-count read_ints runs first only to capture its message. The at-least read with too few
// values must then throw the same text, with code 0x4000004.
TEST(IniExtraReadsTest, AtLeastFailsLikeTheFixedCountRead) {
  CIniFile settings = sample();
  std::wstring fixed;
  try {
    settings.read_ints(L"A", L"three", 5);
  } catch (const CError& error) {
    fixed = error.message();
  }
  try {
    read_ints_at_least(settings, L"A", L"three", 5);
    FAIL() << "accepted";
  } catch (const CError& error) {
    EXPECT_EQ(error.code(), 0x4000004);
    EXPECT_EQ(error.message(), fixed);
    EXPECT_EQ(error.message(),
              L"[Ini File Error] c.ini : Actual integer count = 3, not 5 when Read \"three\" in the [A].");
  }
}

struct HexCase {
  const wchar_t* key;
  long long value;  // -1: rejected
};

// read_hex reads the digits as hexadecimal without a prefix: "01a0" gives 0x1A0 and "FFFFFFFF" the
// 32-bit maximum. A 0x prefix, nine digits or an empty value each throw code 0x4000003.
TEST(IniExtraReadsTest, HexWithoutPrefix) {
  const HexCase cases[] = {
      {L"rev", 0x01A0}, {L"max", 0xFFFFFFFFll}, {L"bad", -1}, {L"long", -1}, {L"empty", -1},
  };
  for (const auto& c : cases) {
    CIniFile settings = sample();
    if (c.value < 0) {
      try {
        read_hex(settings, L"A", c.key);
        ADD_FAILURE() << "accepted";
      } catch (const CError& error) {
        EXPECT_EQ(error.code(), 0x4000003);
      }
    } else {
      EXPECT_EQ(read_hex(settings, L"A", c.key), static_cast<std::uint32_t>(c.value));
    }
  }
}

}  // namespace
}  // namespace plessa
