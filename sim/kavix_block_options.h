#pragma once
// The command-line values that describe the NAND behind a Kavix card's
// controller: factory bad blocks (--kavix-bad C:B,...), and the card's
// share of the fault plan (kavix-erase-fail=C:B, kavix-program-fail=C:B,
// kavix-scan-stall; parsed with the other faults in faults.cpp).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "sim/faults.h"
#include "sim/kavix_card.h"

namespace qvsim {

// "0:5,0:77,1:300": block B of the chip at position C is bad from the
// factory. An error text, empty on success.
std::string add_kavix_bad_blocks(KavixSpec& spec, std::string_view list);

// "C:B": block B of the chip at position C (0-3); empty when malformed.
std::optional<std::pair<unsigned, std::uint32_t>> parse_kavix_chip_block(std::string_view text);

// The card is made with its faults: copies the plan's Kavix share into the
// card's description.
void apply_kavix_faults(KavixSpec& spec, const KavixFaults& faults);

// Chip positions and blocks the options named must exist once the chips are
// known: an error text naming the first that does not, empty otherwise.
std::string check_kavix_blocks(const KavixSpec& spec);

}  // namespace qvsim
