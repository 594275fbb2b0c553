/*
 * Checks how RegExStrToInts expands an expression into a sorted list with duplicates merged. Items
 * are separated by commas or whitespace and can be plain numbers, "a:b" ranges, "+ step * count"
 * repeats and "- x" removals. Malformed expressions throw a CError with code -1.
 */
#include "cardsdk/settings/int_list_expression.h"

#include <gtest/gtest.h>

#include "cardsdk/base/error.h"

namespace plessa {
namespace {

// Each row pairs an expression with the list it must expand to; an empty list means nothing was
// produced or everything was removed.
struct ExpressionCase {
  const wchar_t* text;
  std::vector<unsigned> expected;
};

// "0:1+16*2" repeats the range 0..1 twice at a stride of 16, giving 0, 1, 16, 17. A count of 0 or
// the reversed range "3:1" yields nothing. In "0xFFFFFFFF+1*2" the second value wraps to 0.
TEST(RegExStrToIntsTest, Expands) {
  const ExpressionCase cases[] = {
      {L"1:3, 8 - 2", {1, 3, 8}},
      {L"0:1+16*2", {0, 1, 16, 17}},
      {L"5 : 7", {5, 6, 7}},
      {L"3:1", {}},
      {L"4,4\t2", {2, 4}},
      {L"0x10, 0x1:0x2", {1, 2, 16}},
      {L"2 + 3 * 3", {2, 5, 8}},
      {L"1:10 - 2:9 - 1", {1, 10}},
      {L"7+1*0", {}},
      {L"0:0xFFFFFFFF+1*0", {}},
      {L"", {}},
      {L" - 1", {}},
      {L"0xFFFFFFFF+1*2", {0, 4294967295u}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case with " << c.expected.size() << " values");
    EXPECT_EQ(RegExStrToInts(c.text), c.expected);
  }
}

struct FailureCase {
  const wchar_t* text;
  const wchar_t* message;
};

// Some shapes fail with the generic message: a missing operand, a step or count without the other,
// two colons, or the range 0:0xFFFFFFFF. An item that fails integer conversion throws that
// conversion's own message instead. Both kinds use code -1.
TEST(RegExStrToIntsTest, RejectsMalformedExpressions) {
  const FailureCase cases[] = {
      {L":3", L"RegExStrToInts() fail."},
      {L"  +1*2", L"RegExStrToInts() fail."},
      {L"3:", L"RegExStrToInts() fail."},
      {L"3 *  ", L"RegExStrToInts() fail."},
      {L"1+2", L"RegExStrToInts() fail."},
      {L"1*2", L"RegExStrToInts() fail."},
      {L"1:2:3", L"RegExStrToInts() fail."},
      {L"0:0xFFFFFFFF", L"RegExStrToInts() fail."},
      {L"1:,5", L"[ Error] : Cann't convert empty string to integer."},
      {L"a", L"[Error] : Cann't convert \"a\" to integer."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "message " << std::wstring(c.message).size());
    try {
      RegExStrToInts(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const CError& error) {
      EXPECT_EQ(error.code(), -1);
      EXPECT_EQ(error.message(), c.message);
    }
  }
}

}  // namespace
}  // namespace plessa
