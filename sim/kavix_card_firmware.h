#pragma once
// The card firmware a Kavix controller runs from its code banks. The
// firmware files of the factory kit are placeholders: two banks of 48 KiB,
// each starting with a text of four lines and zero bytes to its end:
//   Kavix card firmware placeholder\n
//   model: KX883R0M\n            (the controller model it is built for)
//   variant: P5\n                (the firmware variant of the flash)
//   bank: 0\n                    (0 or 1)
// At power-up the controller runs bank 0 of the first Bank Code block; it
// refuses a bank that is not such a placeholder for its own model and the
// variant the System Entry names.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qvsim {

inline constexpr std::size_t card_firmware_bank_bytes = 0xC000;
inline constexpr std::size_t card_firmware_banks = 2;
inline constexpr std::string_view card_firmware_first_line = "Kavix card firmware placeholder";

// The whole file (both banks) for a model and variant.
std::vector<std::uint8_t> card_firmware_placeholder(std::string_view model, unsigned variant);

// What is wrong with bank 0 as found on the flash (at least one bank of
// bytes); empty when it is the placeholder of `model` and `variant`.
std::string card_firmware_problem(std::span<const std::uint8_t> bank, std::string_view model, unsigned variant);

}  // namespace qvsim
