/*
 * Checks the error type used across the card code. It covers the code and message each constructor
 * sets, and the fixed code and byte-exact message each subclass builds from its arguments. It also
 * checks that a subclass thrown by value is caught as CError and still carries its own data. The
 * subclass cases run from one table, and SCOPED_TRACE names the row that fails.
 */
#include "cardsdk/base/error.h"

#include <gtest/gtest.h>

#include <memory>

namespace plessa {
namespace {

TEST(CErrorTest, ConstructorsSetCodeAndMessage) {
  // A message alone gives code -1, a code alone leaves the message empty, and 0 is accepted as an
  // ordinary code.
  EXPECT_EQ(CError(L"RegExStrToInts() fail.").code(), -1);
  EXPECT_EQ(CError(L"RegExStrToInts() fail.").message(), L"RegExStrToInts() fail.");
  EXPECT_EQ(CError(std::wstring(L"x")).code(), -1);
  const CError code_only(error_code::no_active_chip);
  EXPECT_EQ(code_only.code(), 0x5000001);
  EXPECT_TRUE(code_only.message().empty());
  const CError both(0x9000000, L"[Error] : User break.");
  EXPECT_EQ(both.code(), 0x9000000);
  EXPECT_EQ(both.message(), L"[Error] : User break.");
  EXPECT_EQ(CError(0).code(), 0);
}

// The shared_ptr holds each subclass behind the CError base, so the loop reads code() and
// message() through the base.
struct ComposedCase {
  const char* name;
  std::shared_ptr<CError> error;
  int code;
  std::wstring message;
};

TEST(CErrorTest, SubclassesComposeTheirMessagesByteForByte) {
  // The chip prints in decimal and the block as four lowercase hex digits, zero-padded: 0x2a gives
  // 002a, 0xBEEF gives beef. The memcmp code is an unsigned literal cast to int because its top
  // bit is set.
  const ComposedCase cases[] = {
      {"open file", std::make_shared<COpenFileError>(L"/k/Flash/FlashTraits.ini"), 0x6000000,
       L"[Error] : Cann't open file, /k/Flash/FlashTraits.ini."},
      {"write flash", std::make_shared<CWriteFlashError>(3, 0x2a), 0x5000007,
       L"[Write Flash] : Pattern compare fail, Chip = 3, Block = 002a."},
      {"write flash wide block", std::make_shared<CWriteFlashError>(12, 0xBEEF), 0x5000007,
       L"[Write Flash] : Pattern compare fail, Chip = 12, Block = beef."},
      {"ini", std::make_shared<CIniFileError>(0x4000001, L"a.ini", L"\n : Can't find [Flash]."), 0x4000001,
       L"[Ini File Error] a.ini\n : Can't find [Flash]."},
      {"memcmp", std::make_shared<CMemCmpError>(7, std::vector<std::uint8_t>{1}, std::vector<std::uint8_t>{2}),
       static_cast<int>(0x80000001u), L"[Error] : Invalid file system."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error->code(), c.code);
    EXPECT_EQ(c.error->message(), c.message);
  }
}

TEST(CErrorTest, SubclassesAreCaughtAsCErrorWithTheirData) {
  try {
    // Thrown by value and caught by const base reference, so dynamic_cast still finds the derived
    // object with its sector and byte vectors.
    throw CMemCmpError(9, {0xAA, 0x55}, {0xAA, 0x00});
  } catch (const CError& caught) {
    const auto* mismatch = dynamic_cast<const CMemCmpError*>(&caught);
    ASSERT_NE(mismatch, nullptr);
    EXPECT_EQ(mismatch->sector(), 9u);
    EXPECT_EQ(mismatch->actual()[1], 0x00);
  }
  // An empty detail text still keeps the path.
  const CIniFileError ini(0x4000002, L"p.ini", L"");
  EXPECT_EQ(ini.path(), L"p.ini");
}

}  // namespace
}  // namespace plessa
