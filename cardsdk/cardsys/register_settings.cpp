/*
 * Wraps CIniFile integer reads with an upper bound. read_bounded_ints passes every item through
 * check_bounded before returning it. read_register_bytes narrows to bytes only after each value
 * has passed the 0xFF bound, so the conversion never cuts a value.
 */
#include "cardsdk/cardsys/register_settings.h"

#include "cardsdk/base/error.h"
#include "cardsdk/base/error_codes.h"

namespace plessa {

void check_bounded(CIniFile& settings, const std::wstring& section, const std::wstring& key, unsigned value,
                   unsigned maximum) {
  // A value equal to the maximum is accepted.
  if (value <= maximum) return;
  // The message names the value, the key and the section, so the bad entry can be found in the
  // file at settings.path().
  throw CIniFileError(error_code::ini_not_integer, settings.path(),
                      L"\n : Value " + std::to_wstring(value) + L" is out of range when Read \"" + key +
                          L"\" in the [" + section + L"].");
}

std::vector<unsigned> read_bounded_ints(CIniFile& settings, const std::wstring& section, const std::wstring& key,
                                        std::size_t count, unsigned maximum) {
  std::vector<unsigned> values = settings.read_ints(section, key, count);
  for (unsigned value : values) check_bounded(settings, section, key, value, maximum);
  return values;
}

std::vector<std::uint8_t> read_register_bytes(CIniFile& settings, const std::wstring& section,
                                              const std::wstring& key, std::size_t count) {
  const std::vector<unsigned> values = read_bounded_ints(settings, section, key, count, 0xFF);
  return std::vector<std::uint8_t>(values.begin(), values.end());
}

bool read_flag(CIniFile& settings, const std::wstring& section, const std::wstring& key) {
  // Any nonzero value, negative ones included, counts as set.
  return settings.read_int(section, key) != 0;
}

}  // namespace plessa
