// Card settings bytes (plain UTF-16) through the register builders, with a
// user capacity taken from the first eight bytes; and every value through
// the hexadecimal and at-least list reads and the read-retry table read.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "cardsdk/base/error.h"
#include "cardsdk/cardsys/card_registers.h"
#include "cardsdk/cardsys/read_retry.h"
#include "cardsdk/settings/ini_extra_reads.h"
#include "cardsdk/settings/ini_file.h"
#include "cardsdk/settings/settings_text.h"

namespace {

std::uint64_t capacity_from(std::span<const std::uint8_t> bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 8 && i < bytes.size(); ++i) value = value << 8 | bytes[i];
  return value >> 20;  // up to 16 TiB
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  try {
    plessa::CIniFile file = plessa::CIniFile::from_text(plessa::decode_settings_bytes(input, std::nullopt), L"f.ini");
    for (const auto& [section, entries] : file.sections()) {
      for (const auto& [key, value] : entries) {
        try {
          plessa::read_hex(file, section, key);
        } catch (const plessa::CError&) {
        }
        try {
          plessa::read_ints_at_least(file, section, key, 2);
        } catch (const plessa::CError&) {
        }
      }
    }
    try {
      plessa::read_retry_from_file(file, L"ec d7 98 ca 54 ff");
    } catch (const plessa::CError&) {
    }
    plessa::CardRegisterInputs inputs;
    inputs.flash.id_text = L"ec d7 98 ca 54 ff";
    inputs.flash.chip_count = size % 5;
    inputs.capacity = {capacity_from(input), static_cast<std::uint32_t>(size % 2049), static_cast<std::uint32_t>(size % 7)};
    plessa::build_card_registers(file, inputs);
  } catch (const plessa::CError&) {
  }
  return 0;
}
