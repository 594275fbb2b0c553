/*
 * Picks one of the four SCR images and copies it. scr_index tries the forced SD 1.1 case first,
 * then the capacity-based choice when "SCR Type" is set, and otherwise the configured "SD Spec"
 * index. build_scr reads the chosen key's 8 values, each bounded to a byte.
 */
#include "cardsdk/cardsys/scr.h"

#include <algorithm>

#include "cardsdk/base/error.h"
#include "cardsdk/base/error_codes.h"
#include "cardsdk/cardsys/card_type.h"
#include "cardsdk/cardsys/register_inputs.h"
#include "cardsdk/cardsys/register_settings.h"

namespace plessa {

namespace {

const std::wstring kSdRegister = L"SD Register";
const wchar_t* const kScrKeys[] = {L"SCR V1.0", L"SCR V1.1", L"SCR V2.0", L"SCR V3.0"};
constexpr unsigned kIndexCount = 4;
constexpr std::uint32_t kHighestSpeedClassForScr2 = 3;

unsigned configured_index(CIniFile& settings) {
  const int index = settings.read_int(kSdRegister, L"SD Spec");
  // Negative values and values of 4 or more are rejected, and the message carries the value read.
  if (index < 0 || index >= static_cast<int>(kIndexCount)) {
    throw CIniFileError(error_code::ini_not_integer, settings.path(),
                        L"\n : \"SD Spec\" = " + std::to_wstring(index) +
                            L" names no SCR (0-3) in the [SD Register].");
  }
  return static_cast<unsigned>(index);
}

unsigned index_by_capacity(CIniFile& settings, std::uint64_t capacity, SpeedTable& speed) {
  // Exactly 2 GiB still gets index 2, and exactly 32 GiB falls in the middle range.
  if (capacity <= kTwoGiB) return 2;
  if (capacity > kThirtyTwoGiB) return 3;
  if (settings.read_int(kSdRegister, L"SD Spec Type", 0) < 1) return 3;
  // Changes the table only on this path: a class code of 4 becomes 3, while 2 stays 2.
  speed.entries[0] = std::min(speed.entries[0], kHighestSpeedClassForScr2);
  return 2;
}

}  // namespace

unsigned scr_index(CIniFile& settings, std::uint64_t capacity, SpeedTable& speed) {
  if (is_forced_sd11(settings, capacity)) return 1;
  if (read_flag(settings, kSdRegister, L"SCR Type")) return index_by_capacity(settings, capacity, speed);
  return configured_index(settings);
}

ScrImage build_scr(CIniFile& settings, std::uint64_t capacity, SpeedTable& speed) {
  const unsigned index = scr_index(settings, capacity, speed);
  // Every path returns 0-3, so the index always names one of the four keys.
  const std::vector<std::uint8_t> bytes = read_register_bytes(settings, kSdRegister, kScrKeys[index], 8);
  ScrImage image{};
  std::copy(bytes.begin(), bytes.end(), image.begin());
  return image;
}

}  // namespace plessa
