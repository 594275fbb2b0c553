/*
 * Adds two settings reads beyond those of CIniFile. read_ints_at_least splits with
 * split_integer_list and uses the fixed-count message, but keeps every number instead of cutting
 * the list. read_hex hands the value and the file path to parse_hex_setting, which builds the
 * number digit by digit.
 */
#include "cardsdk/settings/ini_extra_reads.h"

#include "cardsdk/base/error.h"
#include "cardsdk/base/error_codes.h"

namespace plessa {

namespace {

int hex_digit_value(wchar_t c) {
  // Digits of either case are accepted.
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

constexpr std::size_t kMaxHexDigits = 8;

}  // namespace

std::vector<unsigned> read_ints_at_least(CIniFile& settings, const std::wstring& section, const std::wstring& key,
                                         std::size_t minimum) {
  std::vector<unsigned> numbers = split_integer_list(settings.read_string(section, key));
  if (numbers.size() < minimum) {
    throw CError(error_code::ini_list_too_short, L"[Ini File Error] " + settings.path() +
                                                     L" : Actual integer count = " + std::to_wstring(numbers.size()) +
                                                     L", not " + std::to_wstring(minimum) + L" when Read \"" + key +
                                                     L"\" in the [" + section + L"].");
  }
  return numbers;
}

std::uint32_t parse_hex_setting(const std::wstring& text, const std::wstring& path) {
  if (text.empty()) {
    throw CIniFileError(error_code::ini_not_integer, path, L"\n : Cann't convert empty string to integer.");
  }
  std::uint32_t value = 0;
  for (wchar_t c : text) {
    const int digit = hex_digit_value(c);
    // The length test rejects anything over 8 digits at the first character, so the shifts below
    // never lose bits; "ffffffff" is the largest value.
    if (digit < 0 || text.size() > kMaxHexDigits) {
      throw CIniFileError(error_code::ini_not_integer, path, L"\n : Cann't convert \"" + text + L"\" to integer.");
    }
    // "1a0" gives 0x1, then 0x1a, then 0x1a0, which is 416.
    value = value << 4 | static_cast<std::uint32_t>(digit);
  }
  return value;
}

std::uint32_t read_hex(CIniFile& settings, const std::wstring& section, const std::wstring& key) {
  return parse_hex_setting(settings.read_string(section, key), settings.path());
}

}  // namespace plessa
