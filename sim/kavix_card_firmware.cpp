/*
 * Builds and checks the placeholder card firmware. Each bank is a four-line text naming the model,
 * variant and bank, padded with zeros, and the checker compares bank 0 with the text it would
 * build itself.
 */
#include "sim/kavix_card_firmware.h"

#include <algorithm>

namespace qvsim {
namespace {

// E.g. model KX883R0M, variant 5, bank 1 gives text ending in "variant: P5\nbank: 1\n".
std::string bank_text(std::string_view model, unsigned variant, unsigned bank) {
  return std::string(card_firmware_first_line) + "\nmodel: " + std::string(model) + "\nvariant: P" +
         std::to_string(variant) + "\nbank: " + std::to_string(bank) + "\n";
}

}  // namespace

std::vector<std::uint8_t> card_firmware_placeholder(std::string_view model, unsigned variant) {
  std::vector<std::uint8_t> file(card_firmware_banks * card_firmware_bank_bytes, 0);
  for (unsigned bank = 0; bank < card_firmware_banks; ++bank) {
    const std::string text = bank_text(model, variant, bank);
    std::copy(text.begin(), text.end(), file.begin() + static_cast<std::ptrdiff_t>(bank * card_firmware_bank_bytes));
  }
  return file;
}

std::string card_firmware_problem(std::span<const std::uint8_t> bank, std::string_view model, unsigned variant) {
  // The checks run from coarse to fine, so the message names the first difference: size, first
  // line, exact text, then a zero in every byte after the text up to 48 KiB. Bytes past one bank
  // are ignored.
  if (bank.size() < card_firmware_bank_bytes) return "firmware bank shorter than 48 KiB";
  const std::string_view head(reinterpret_cast<const char*>(bank.data()), card_firmware_first_line.size());
  if (head != card_firmware_first_line) return "firmware bank 0 is no card firmware";
  const std::string expected = bank_text(model, variant, 0);
  if (!std::equal(expected.begin(), expected.end(), bank.begin()))
    return "firmware bank 0 is not for " + std::string(model) + " variant P" + std::to_string(variant);
  const auto rest = bank.subspan(expected.size(), card_firmware_bank_bytes - expected.size());
  if (std::any_of(rest.begin(), rest.end(), [](std::uint8_t b) { return b != 0; }))
    return "firmware bank 0 is damaged";
  return {};
}

}  // namespace qvsim
