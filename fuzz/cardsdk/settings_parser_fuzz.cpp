// Settings file bytes (plain, or scrambled when the first byte is odd) through
// decoding, parsing and the typed reads of a known section.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "cardsdk/base/error.h"
#include "cardsdk/settings/ini_file.h"
#include "cardsdk/settings/scramble.h"
#include "cardsdk/settings/settings_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const bool scrambled = size > 0 && (data[0] & 1) != 0;
  const std::optional<std::uint32_t> seed = scrambled ? std::optional(plessa::kSettingsSeed) : std::nullopt;
  try {
    std::wstring text = plessa::decode_settings_bytes(std::span(data, size), seed);
    plessa::CIniFile file = plessa::CIniFile::from_text(std::move(text), L"fuzz.ini");
    for (const auto& [section, entries] : file.sections()) {
      for (const auto& [key, value] : entries) {
        file.read_string(section, key, L"");
        file.read_int(section, key, 0);
        try {
          file.read_ints(section, key, 3);
          file.read_words(section, key, 2);
        } catch (const plessa::CError&) {
        }
      }
    }
  } catch (const plessa::CError&) {
  }
  return 0;
}
