#pragma once
// The block list expressions of the bad block files: "1:3, 8 - 2" gives
// 1, 3, 8; "0:1+16*2" gives 0, 1, 16, 17.
//
// Items are separated by commas, spaces and tabs. An item is a number n, a
// range a:b (a..b, nothing when b < a) or a repetition r+s*c (for every value
// v of the number or range r: v, v+s, ..., v+(c-1)s). The text before the
// first "-" lists the values to include, the text after it the values to
// exclude; anything after a second "-" is ignored.

#include <cstddef>
#include <string_view>
#include <vector>

namespace plessa {

// An expression may not expand to more values than this (block numbers of a
// chip are 16-bit); a larger one fails like any malformed expression.
inline constexpr std::size_t kMaxExpressionValues = std::size_t{1} << 20;

// The sorted, distinct values of the expression. Throws CError -1
// "RegExStrToInts() fail." on a malformed expression and the generic
// conversion errors on bad numbers.
std::vector<unsigned> RegExStrToInts(std::wstring_view expression);

}  // namespace plessa
