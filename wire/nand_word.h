#pragma once
// The argument of NAND_OPS: operation code in bits 0-7, chip in bits 8-11,
// mode (transfer mode or operation parameter) in bits 12-15. The card SDK
// builds the same words for its tunnelled sector transfers.

#include <cstdint>

namespace wire {

enum NandOp : std::uint8_t {
  NAND_OP_READ_ID = 0,
  NAND_OP_MARK_BAD = 2,
  NAND_OP_ERASE = 4,
  NAND_OP_READ = 5,
  NAND_OP_PROGRAM = 6,
  NAND_OP_SET_CLOCK = 7,
  NAND_OP_FORMAT = 8,       // CPU types 1-4; also the second half of the 6210's ID read
  NAND_OP_FORMAT_CPU0 = 9,  // the 6210's stage two formats with this code
  NAND_OP_SD_INIT = 11,
  NAND_OP_SD_WRITE = 12,
  NAND_OP_SD_READ = 13,
  NAND_OP_OPEN_CARD = 15,
  NAND_OP_CARD_INFO = 16,
};

// Read modes of NAND_OP_READ (the mode field).
inline constexpr unsigned kReadWithSpare = 0;
inline constexpr unsigned kReadWithSpareMode1 = 1;
inline constexpr unsigned kReadPageDataOnly = 2;

constexpr std::uint32_t nand_op_word(std::uint8_t operation, unsigned chip, unsigned mode) {
  return static_cast<std::uint32_t>(operation) | (chip & 0xFu) << 8 | (mode & 0xFu) << 12;
}

// The fields of an operation word, as the device takes it apart.
struct NandOpWord {
  unsigned operation;
  unsigned chip;
  unsigned mode;
};
constexpr NandOpWord decode_nand_op(std::uint32_t word) {
  return {word & 0xFFu, (word >> 8) & 0xFu, (word >> 12) & 0xFu};
}

static_assert(nand_op_word(NAND_OP_SD_READ, 0, kReadPageDataOnly) == 0x200D);
static_assert(nand_op_word(NAND_OP_READ, 0, kReadWithSpareMode1) == 0x1005);

}  // namespace wire
