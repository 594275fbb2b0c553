/*
 * Turns the [Switch Function Status] values into the 512-byte reply to a switch function query.
 * Each value is range-checked and becomes two bytes, high byte first, and unused bytes stay 0xFF.
 */
#include "cardsdk/cardsys/switch_status.h"

#include "cardsdk/base/error.h"
#include "cardsdk/base/error_codes.h"
#include "cardsdk/cardsys/register_settings.h"
#include "cardsdk/settings/ini_extra_reads.h"

namespace plessa {

namespace {

const std::wstring kSection = L"Switch Function Status";
const std::wstring kKey = L"Value";
constexpr std::size_t kMinimumValues = 102;
constexpr std::size_t kRoom = 256;

}  // namespace

SwitchStatusImage build_switch_status(CIniFile& settings) {
  const std::vector<unsigned> values = read_ints_at_least(settings, kSection, kKey, kMinimumValues);
  // 256 two-byte values exactly fill the 512 bytes.
  if (values.size() > kRoom) {
    throw CIniFileError(error_code::ini_not_integer, settings.path(),
                        L"\n : " + std::to_wstring(values.size()) + L" values are more than the 256 that fit when Read \"" +
                            kKey + L"\" in the [" + kSection + L"].");
  }
  SwitchStatusImage image;
  // Bytes past the last value keep 0xFF.
  image.fill(0xFF);
  for (std::size_t i = 0; i < values.size(); ++i) {
    check_bounded(settings, kSection, kKey, values[i], 0xFFFF);
    // Value i fills bytes 2i and 2i + 1, so 0x1234 becomes 0x12 then 0x34.
    image[2 * i] = static_cast<std::uint8_t>(values[i] >> 8);
    image[2 * i + 1] = static_cast<std::uint8_t>(values[i]);
  }
  return image;
}

}  // namespace plessa
