/*
 * Reads a 32-bit integer from text the way stream extraction would. parse_setting_integer picks
 * the base from the second character of the raw text and skips leading white space. It then hands
 * the rest to parse_hexadecimal or parse_decimal, which take an optional sign and read the digits
 * through read_digits under a magnitude limit. convert_to_integer turns an empty text or a failed
 * read into a CError.
 */
#include "cardsdk/settings/integer_text.h"

#include <cstdint>
#include <string>

#include "cardsdk/base/error.h"

namespace plessa {

namespace {

bool is_stream_space(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }

int digit_value(wchar_t c, unsigned base) {
  int value = -1;
  if (c >= L'0' && c <= L'9') value = c - L'0';
  else if (c >= L'a' && c <= L'f') value = c - L'a' + 10;
  else if (c >= L'A' && c <= L'F') value = c - L'A' + 10;
  // 'a' in decimal ends the number, like any other character that is not a digit.
  return value >= 0 && static_cast<unsigned>(value) < base ? value : -1;
}

struct Digits {
  std::uint64_t magnitude = 0;
  bool any = false;
  bool overflow = false;
};

// Accumulates digits of `base` from `pos`, stopping at the first other
// character; `limit` is the largest magnitude that still fits.
Digits read_digits(std::wstring_view text, std::size_t pos, unsigned base, std::uint64_t limit) {
  Digits digits;
  for (; pos < text.size(); ++pos) {
    const int value = digit_value(text[pos], base);
    if (value < 0) break;
    digits.any = true;
    digits.magnitude = digits.magnitude * base + static_cast<unsigned>(value);
    // The remaining digits are still consumed, and the result is rejected once any prefix has
    // exceeded limit, as with decimal "2147483648".
    if (digits.magnitude > limit) {
      digits.overflow = true;
      digits.magnitude = limit + 1;  // keeps the product from wrapping on
    }
  }
  return digits;
}

std::optional<int> parse_hexadecimal(std::wstring_view text, std::size_t pos) {
  bool negative = false;
  if (pos < text.size() && (text[pos] == L'+' || text[pos] == L'-')) {
    negative = text[pos] == L'-';
    ++pos;
  }
  // The "0x" prefix is optional for hexadecimal extraction; its zero counts
  // as a digit on its own ("0x" reads as 0).
  bool prefix_zero = false;
  if (pos + 1 < text.size() && text[pos] == L'0' && (text[pos + 1] == L'x' || text[pos + 1] == L'X')) {
    prefix_zero = true;
    pos += 2;
  }
  const Digits digits = read_digits(text, pos, 16, 0xFFFFFFFFu);
  // "0x" alone reads as 0, but neither digits nor a prefix, as in "-x", gives nothing; 0xFFFFFFFF
  // is the largest magnitude accepted.
  if ((!digits.any && !prefix_zero) || digits.overflow) return std::nullopt;
  auto value = static_cast<std::uint32_t>(digits.magnitude);
  // Negation wraps in 32 bits: "-0x1" gives 0xFFFFFFFF, which is returned as -1.
  if (negative) value = 0u - value;
  return static_cast<int>(value);
}

std::optional<int> parse_decimal(std::wstring_view text, std::size_t pos) {
  bool negative = false;
  if (pos < text.size() && (text[pos] == L'+' || text[pos] == L'-')) {
    negative = text[pos] == L'-';
    ++pos;
  }
  // The negative limit is one larger, so "-2147483648" fits while "2147483648" fails; negating in
  // 64 bits keeps that case from overflowing int.
  const std::uint64_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
  const Digits digits = read_digits(text, pos, 10, limit);
  if (!digits.any || digits.overflow) return std::nullopt;
  const auto magnitude = static_cast<std::int64_t>(digits.magnitude);
  return static_cast<int>(negative ? -magnitude : magnitude);
}

}  // namespace

std::optional<int> parse_setting_integer(std::wstring_view text) {
  // The test uses the raw text before white space is skipped, so " 0x1F" is read as decimal and
  // gives 0.
  const bool hexadecimal = text.size() >= 2 && (text[1] == L'x' || text[1] == L'X');
  std::size_t pos = 0;
  while (pos < text.size() && is_stream_space(text[pos])) ++pos;
  return hexadecimal ? parse_hexadecimal(text, pos) : parse_decimal(text, pos);
}

int convert_to_integer(std::wstring_view text) {
  // An empty text gets its own message; every other failure names the text.
  if (text.empty()) throw CError(L"[ Error] : Cann't convert empty string to integer.");
  const std::optional<int> value = parse_setting_integer(text);
  if (!value) throw CError(L"[Error] : Cann't convert \"" + std::wstring(text) + L"\" to integer.");
  return *value;
}

}  // namespace plessa
