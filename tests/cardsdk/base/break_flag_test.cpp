// The break flag: a view of the caller's byte; no byte is never set, a set
// byte throws the user break, and a byte set later is seen at the next check.
#include <gtest/gtest.h>

#include "cardsdk/base/break_flag.h"
#include "cardsdk/base/error.h"

namespace plessa {
namespace {

TEST(BreakFlag, NoByteIsNeverSet) {
  const BreakFlag none;
  EXPECT_FALSE(none.is_set());
  EXPECT_NO_THROW(none.check());
  EXPECT_FALSE(BreakFlag(nullptr).is_set());
}

TEST(BreakFlag, ASetByteIsAUserBreak) {
  std::uint8_t byte = 0;
  const BreakFlag flag(&byte);
  EXPECT_NO_THROW(flag.check());
  byte = 7;  // any non-zero value
  ASSERT_TRUE(flag.is_set());
  try {
    flag.check();
    FAIL() << "no break";
  } catch (const CError& error) {
    EXPECT_EQ(error.code(), 0x9000000);
    EXPECT_EQ(error.message(), L"[Error] : User break.");
  }
}

}  // namespace
}  // namespace plessa
