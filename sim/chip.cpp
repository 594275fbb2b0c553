/*
 * Holds one fixed traits table for the six chip models and looks rows up by enum value or by
 * case-insensitive name.
 */
#include "sim/chip.h"

#include <algorithm>

namespace qvsim {
namespace {

// The 6325 and the 6105B share one boot ROM and one stage-two program, so
// both answer "QV6105B1" and then "Boot6325".
constexpr std::array<ChipTraits, 6> traits = {{
    {Chip::qv6210, "6210", "QV6210V1", "Boot6210", 0x80000000},
    {Chip::qv6320, "6320", "QV6320V1", "Boot6320", 0x80002000},
    {Chip::qv6325, "6325", "QV6105B1", "Boot6325", 0x80002000},
    {Chip::qv6105b, "6105B", "QV6105B1", "Boot6325", 0x80002000},
    {Chip::qv6430, "6430", "QV6430V1", "Boot6430", 0x80000000},
    {Chip::qv6540, "6540", "QV6540V1", "Boot6540", 0x80002000},
}};

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  // Folds only ASCII A-Z; other characters must match exactly.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
           return lower(x) == lower(y);
         });
}

}  // namespace

// Indexes by enum value, so the table rows must stay in the enum's order.
const ChipTraits& chip_traits(Chip chip) { return traits[static_cast<std::size_t>(chip)]; }

std::optional<Chip> chip_from_name(std::string_view name) {
  for (const auto& t : traits)
    if (equal_ignoring_case(t.name, name)) return t.chip;
  return std::nullopt;
}

}  // namespace qvsim
