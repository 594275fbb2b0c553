#pragma once
// Sizes that a NAND file's transfer mode (0-3) fixes.
//
//   mode  data unit per page   CRC unit      read-back
//   0     page + spare         page + spare  wire::NAND_OP_READ mode 0, pages with spare
//   1     page + spare         page + spare  wire::NAND_OP_READ mode 1, pages with spare
//   2     page                 page          wire::NAND_OP_READ mode 2, pages only
//   3     page                 page + spare  wire::NAND_OP_READ mode 2, pages only

#include <cstdint>

#include "wire/nand_word.h"

namespace tarnbeck {

inline constexpr std::uint32_t kHighestTransferMode = 3;

constexpr bool mode_carries_spare(std::uint32_t mode) { return mode < 2; }

// Bytes of the file (and of the read-back) per flash page.
constexpr std::uint32_t data_unit(std::uint32_t mode, std::uint32_t page, std::uint32_t spare) {
  return mode_carries_spare(mode) ? page + spare : page;
}

// The extra unit sent after a piece, whose first four bytes hold the piece CRC.
constexpr std::uint32_t crc_unit(std::uint32_t mode, std::uint32_t page, std::uint32_t spare) {
  return mode == 2 ? page : page + spare;
}

// The NAND operation word of the read-back of a piece programmed in `mode`.
constexpr std::uint16_t readback_word(std::uint32_t mode) {
  switch (mode) {
    case 0: return 0x0005;
    case 1: return 0x1005;
    default: return 0x2005;
  }
}

constexpr std::uint32_t units_for(std::uint64_t bytes, std::uint32_t unit) {
  return static_cast<std::uint32_t>((bytes + unit - 1) / unit);
}

}  // namespace tarnbeck
