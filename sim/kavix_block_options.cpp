/*
 * Parses the chip:block values for a Kavix card, merges the fault plan's Kavix share into a
 * KavixSpec, and checks the named blocks against the chips that spec holds. Parsing and checking
 * are separate steps. parse_kavix_chip_block bounds only the chip position, and check_kavix_blocks
 * later confirms that each position has a chip and that each number names a block in the
 * controller's numbering.
 */
#include "sim/kavix_block_options.h"

#include <charconv>

#include "sim/kavix_block_numbers.h"

namespace qvsim {
namespace {

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  std::uint32_t value = 0;
  // Decimal only; unlike the fault parser, it does not accept 0x.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string check_set(const KavixSpec& spec, const std::array<std::set<std::uint32_t>, kavix_chip_positions>& sets,
                      std::string_view what) {
  for (unsigned i = 0; i < kavix_chip_positions; ++i) {
    if (sets[i].empty()) continue;
    // An empty position is an error only when a set names blocks on it.
    if (!spec.chips[i]) return std::string(what) + ": no chip sits at position " + std::to_string(i);
    const KavixBlockNumbers numbers(*spec.chips[i]);
    for (const std::uint32_t block : sets[i])
      if (!numbers.is_block(block))
        return std::string(what) + ": chip " + std::to_string(i) + " has no block " + std::to_string(block);
  }
  return {};
}

}  // namespace

std::optional<std::pair<unsigned, std::uint32_t>> parse_kavix_chip_block(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto chip = parse_u32(text.substr(0, colon));
  const auto block = parse_u32(text.substr(colon + 1));
  if (!chip || *chip >= kavix_chip_positions || !block) return std::nullopt;
  return std::pair{*chip, *block};
}

std::string add_kavix_bad_blocks(KavixSpec& spec, std::string_view list) {
  const std::string usage = "--kavix-bad: CHIP:BLOCK items with a chip position 0-3, e.g. 0:5,0:77,1:300";
  // An empty list is rejected, and a trailing comma leaves an empty item that fails to parse.
  if (list.empty()) return usage;
  while (true) {
    const auto comma = list.find(',');
    const auto item = parse_kavix_chip_block(list.substr(0, comma));
    if (!item) return usage;
    // Each item is inserted into a set, so a repeated item is kept once.
    spec.bad_blocks[item->first].insert(item->second);
    if (comma == std::string_view::npos) return {};
    list.remove_prefix(comma + 1);
  }
}

void apply_kavix_faults(KavixSpec& spec, const KavixFaults& faults) {
  for (const auto& [chip, block] : faults.erase_failures) spec.erase_failures[chip].insert(block);
  for (const auto& [chip, block] : faults.program_failures) spec.program_failures[chip].insert(block);
  // Merging only ever switches the stall on; a spec that already stalls keeps stalling.
  spec.scan_stall = spec.scan_stall || faults.scan_stall;
}

std::string check_kavix_blocks(const KavixSpec& spec) {
  // The first problem found is returned, checking bad blocks, then erase failures, then program
  // failures.
  if (auto problem = check_set(spec, spec.bad_blocks, "--kavix-bad"); !problem.empty()) return problem;
  if (auto problem = check_set(spec, spec.erase_failures, "kavix-erase-fail"); !problem.empty()) return problem;
  return check_set(spec, spec.program_failures, "kavix-program-fail");
}

}  // namespace qvsim
