#pragma once
// The command-line values that describe the NAND behind a Kavix card's
// controller: factory bad blocks (--kavix-bad C:B,...) and the faults
// kavix-erase-fail=C:B, kavix-program-fail=C:B and kavix-scan-stall.

#include <string>
#include <string_view>

#include "sim/kavix_card.h"

namespace qvsim {

// "0:5,0:77,1:300": block B of the chip at position C is bad from the
// factory. An error text, empty on success.
std::string add_kavix_bad_blocks(KavixSpec& spec, std::string_view list);

// Whether `fault` (a --fault value) names a Kavix card fault.
bool is_kavix_fault(std::string_view fault);
// Adds a kavix-* fault; an error text, empty on success.
std::string add_kavix_fault(KavixSpec& spec, std::string_view fault);

// Chip positions and blocks the options named must exist once the chips are
// known: an error text naming the first that does not, empty otherwise.
std::string check_kavix_blocks(const KavixSpec& spec);

}  // namespace qvsim
