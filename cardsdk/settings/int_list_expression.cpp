/*
 * Expands a block list expression into sorted, distinct unsigned values. RegExStrToInts first
 * strips the blanks around operators, then splits the text at the first '-' into an include group
 * and an exclude group. expand_group splits each group into items, and expand_item expands each
 * item through parse_range into a ValueSink. The excluded values are then removed with a sorted
 * set difference.
 */
#include "cardsdk/settings/int_list_expression.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "cardsdk/base/error.h"
#include "cardsdk/settings/integer_text.h"

namespace plessa {

namespace {

bool is_blank(wchar_t c) { return c == L' ' || c == L'\t'; }
bool is_operator(wchar_t c) { return c == L':' || c == L'+' || c == L'*'; }
bool separates_items(wchar_t c) { return c == L',' || is_blank(c); }

[[noreturn]] void fail() { throw CError(L"RegExStrToInts() fail."); }

// Removes the blanks around every operator; an operator with nothing but
// blanks on one side fails.
std::wstring tighten_operators(std::wstring_view text) {
  std::wstring tight;
  tight.reserve(text.size());
  // For example, "1 : 3, 8" becomes "1:3, 8"; blanks elsewhere stay, as item separators.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (!is_operator(c)) {
      tight.push_back(c);
      continue;
    }
    while (!tight.empty() && is_blank(tight.back())) tight.pop_back();
    if (tight.empty()) fail();
    tight.push_back(c);
    while (i + 1 < text.size() && is_blank(text[i + 1])) ++i;
    if (i + 1 >= text.size()) fail();
  }
  return tight;
}

class ValueSink {
 public:
  explicit ValueSink(std::vector<unsigned>& values) : values_(values) {}
  void add(std::uint64_t value) {
    // The size is checked before each push, so the list stops at kMaxExpressionValues and the
    // whole expression fails rather than growing further.
    if (values_.size() >= kMaxExpressionValues) fail();
    values_.push_back(static_cast<unsigned>(value));
  }

 private:
  std::vector<unsigned>& values_;
};

// The int result is cast back to unsigned, so "0xFFFFFFFF", which converts to -1, gives
// 4294967295.
unsigned number(std::wstring_view text) { return static_cast<unsigned>(convert_to_integer(text)); }

struct Range {
  std::uint64_t first;
  std::uint64_t last;  // first > last: empty
};

Range parse_range(std::wstring_view text) {
  const std::size_t colon = text.find(L':');
  if (colon == std::wstring_view::npos) {
    const unsigned value = number(text);
    return {value, value};
  }
  const std::wstring_view upper = text.substr(colon + 1);
  if (upper.find(L':') != std::wstring_view::npos) fail();
  return {number(text.substr(0, colon)), number(upper)};
}

void expand_item(std::wstring_view item, ValueSink& sink) {
  const std::size_t plus = item.find(L'+');
  const std::size_t star = item.find(L'*');
  if (plus == std::wstring_view::npos) {
    if (star != std::wstring_view::npos) fail();
    const Range range = parse_range(item);
    // v is 64-bit, so a last of 4294967295 still ends the loop.
    for (std::uint64_t v = range.first; v <= range.last; ++v) sink.add(v);
    return;
  }
  // A repetition needs its '*' after its '+', and the repeat count may hold no further operator.
  if (star == std::wstring_view::npos || star < plus) fail();
  const std::wstring_view repeat = item.substr(star + 1);
  if (repeat.find_first_of(L"+*:") != std::wstring_view::npos) fail();
  const Range range = parse_range(item.substr(0, plus));
  const std::uint64_t step = number(item.substr(plus + 1, star - plus - 1));
  const std::uint64_t times = number(repeat);
  if (times == 0) return;  // nothing to repeat, however wide the range
  for (std::uint64_t v = range.first; v <= range.last; ++v) {
    // "0:1+16*2" gives 0 and 16 for v = 0, then 1 and 17 for v = 1. The sum is cut to 32 bits, so
    // it wraps rather than exceeding an unsigned.
    for (std::uint64_t k = 0; k < times; ++k) sink.add((v + k * step) & 0xFFFFFFFFu);
  }
}

std::vector<unsigned> expand_group(std::wstring_view group) {
  std::vector<unsigned> values;
  ValueSink sink(values);
  std::size_t pos = 0;
  while (pos < group.size()) {
    while (pos < group.size() && separates_items(group[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < group.size() && !separates_items(group[pos])) ++pos;
    // Runs of commas and blanks count as one separator, so empty items never reach expand_item.
    if (pos > start) expand_item(group.substr(start, pos - start), sink);
  }
  // Sorting and removing duplicates here gives both groups the order set_difference needs.
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  return values;
}

}  // namespace

std::vector<unsigned> RegExStrToInts(std::wstring_view expression) {
  const std::wstring tight = tighten_operators(expression);
  const std::wstring_view text(tight);
  // Any '-' splits groups, so no number here carries a minus sign: "1:3, 8 - 2" includes 1, 2, 3
  // and 8 and excludes 2.
  const std::size_t dash = text.find(L'-');
  std::vector<unsigned> included = expand_group(text.substr(0, dash));
  if (dash == std::wstring_view::npos) return included;
  const std::wstring_view rest = text.substr(dash + 1);
  const std::vector<unsigned> excluded = expand_group(rest.substr(0, rest.find(L'-')));
  std::vector<unsigned> result;
  result.reserve(included.size());
  std::set_difference(included.begin(), included.end(), excluded.begin(), excluded.end(), std::back_inserter(result));
  return result;
}

}  // namespace plessa
