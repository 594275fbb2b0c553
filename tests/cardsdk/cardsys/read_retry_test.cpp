// Where the read-retry data comes from, and the file's table.
#include <gtest/gtest.h>

#include <algorithm>

#include "cardsdk/base/error.h"
#include "cardsdk/cardsys/read_retry.h"

namespace plessa {
namespace {

// Fields: traits[22], maker code, card_system_value0, and whether the data must be read from the
// file.
struct SourceCase {
  std::uint32_t word22;
  std::uint8_t maker;
  std::uint32_t value0;
  bool file;
};

// With traits[22] zero neither maker needs the file. With it set, maker 0x98 needs the file even
// when value0 is 0, while 0xEC needs it only for a nonzero value0.
TEST(ReadRetryTest, FileOnlyForPartsWithReadRetryThatBringTheirOwn) {
  const SourceCase cases[] = {
      {0, 0x98, 2, false}, {0, 0xEC, 2, false}, {1, 0x98, 0, true},
      {1, 0xEC, 2, true},  {1, 0xEC, 0, false},
  };
  for (const auto& c : cases) {
    RegisterFlashFigures flash;
    flash.traits[22] = c.word22;
    flash.maker_code = c.maker;
    flash.card_system_value0 = c.value0;
    EXPECT_EQ(read_retry_needs_file(flash), c.file) << c.word22 << " " << int{c.maker} << " " << c.value0;
  }
}

// A default flash gives an all-zero control and a table of 0xFF. With traits[22] set and value0 0,
// a built-in control {0, 8, 8, 19} is used, and the table is 0xFF from index 114 on.
TEST(ReadRetryTest, WithoutFile) {
  RegisterFlashFigures flash;
  flash.maker_code = 0xEC;
  const ReadRetryData none = read_retry_without_file(flash);
  EXPECT_EQ(none.control, (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
  EXPECT_TRUE(std::all_of(none.table.begin(), none.table.end(), [](std::uint8_t b) { return b == 0xFF; }));
  flash.traits[22] = 1;
  flash.card_system_value0 = 0;
  const ReadRetryData built_in = read_retry_without_file(flash);
  EXPECT_EQ(built_in.control, (std::array<std::uint8_t, 4>{0, 8, 8, 19}));
  EXPECT_TRUE(std::all_of(built_in.table.begin() + 114, built_in.table.end(), [](std::uint8_t b) { return b == 0xFF; }));
}

// Of 200 listed values only the first 180 are kept (table[179] is 179). A two-value entry fills
// indexes 0 and 1 and leaves 0xFF after them. A value of 256 throws, and an id missing from the
// file throws code 0x4000002.
TEST(ReadRetryTest, FromFileKeepsAtMost180ValuesAndFillsWithFF) {
  std::wstring many;
  // i % 256 keeps every value a valid byte, so only the count goes past the limit.
  for (int i = 0; i < 200; ++i) many += std::to_wstring(i % 256) + L" ";
  CIniFile file = CIniFile::from_text(L"[Control]\r\nad de 94 da 74 c4 = 1 2 3 4;\r\nshort = 9 9 9 9;\r\n"
                                      L"[Read Retry Table]\r\nad de 94 da 74 c4 = " + many + L";\r\nshort = 5 6;\r\n",
                                      L"ReadRetryTable.ini");
  const ReadRetryData full = read_retry_from_file(file, L"ad de 94 da 74 c4");
  EXPECT_EQ(full.control, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(full.table[179], 179);
  const ReadRetryData partial = read_retry_from_file(file, L"short");
  EXPECT_EQ(partial.table[1], 6);
  EXPECT_EQ(partial.table[2], 0xFF);
  file.write_string(L"Read Retry Table", L"short", L"5 256");
  EXPECT_THROW(read_retry_from_file(file, L"short"), CError);
  try {
    read_retry_from_file(file, L"absent");
    FAIL() << "accepted";
  } catch (const CError& error) {
    EXPECT_EQ(error.code(), 0x4000002);
  }
}

}  // namespace
}  // namespace plessa
