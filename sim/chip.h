#pragma once
// The SoC models of the family and what their boot ROM and stage-two program
// answer to GET_CPU_INFO.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qvsim {

enum class Chip { qv6210, qv6320, qv6325, qv6105b, qv6430, qv6540 };

struct ChipTraits {
  Chip chip;
  std::string_view name;                 // "6210", "6105B", ...
  std::string_view boot_rom_answer;      // 8 characters
  std::string_view stage_two_answer;     // 8 characters
  std::uint32_t stage_one_address;       // where the boot ROM loads and runs stage one
};

const ChipTraits& chip_traits(Chip chip);

// "6210", "6320", "6325", "6105B" (any case), "6430", "6540".
std::optional<Chip> chip_from_name(std::string_view name);

inline constexpr std::array<Chip, 6> all_chips = {Chip::qv6210,  Chip::qv6320, Chip::qv6325,
                                                  Chip::qv6105b, Chip::qv6430, Chip::qv6540};

}  // namespace qvsim
