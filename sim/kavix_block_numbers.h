#pragma once
// Block numbers as a Kavix controller's commands carry them. A package of
// several dies whose block count is not a power of two is addressed die by
// die: die d holds the numbers d x stride ... d x stride + blocks per die - 1,
// stride = (the block count rounded up to a power of two) / dies, because
// the die is selected by the top address bits. The numbers between two dies
// name no block. Other parts number their blocks straight through. The NAND
// array behind the controller stores the blocks straight through.

#include <cstdint>
#include <optional>

#include "sim/nand_flash.h"

namespace qvsim {

class KavixBlockNumbers {
 public:
  explicit KavixBlockNumbers(const NandPart& part);

  // The NAND array's block for a command's number; nothing for a number that
  // names no block.
  std::optional<std::uint32_t> to_flash(std::uint32_t block) const;
  bool is_block(std::uint32_t block) const { return to_flash(block).has_value(); }
  // The command's number of a NAND array block.
  std::uint32_t from_flash(std::uint32_t flash_block) const;

 private:
  std::uint32_t blocks_;
  std::uint32_t dies_ = 1;
  std::uint32_t stride_ = 0;
  std::uint32_t per_die_ = 0;
  bool die_gap_ = false;
};

}  // namespace qvsim
