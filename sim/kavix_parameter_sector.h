#pragma once
// The parameter sector (a command sector whose byte 0 is 1) that tells a
// Kavix controller the geometry of its flash. The controller knows its own
// flash, so it checks every field it can derive and refuses a sector that
// disagrees:
//   1     geometry code of the reference chip: by pages per block 128 -> 4,
//         256 -> 8, 512 -> 12, else 0; plus (row address bytes - 1) x 16,
//         from ceil(log2(pages per block rounded as the code does x block
//         address space)); plus 1, 2, 3 for 2, 4, 8 segments per page
//   2-3   pages per block (big-endian)     4    segments per page (1-KiB
//   5-6   pages per block x segments             ECC segments: page / 1024)
//   7     0x44, + 0x10 for single-level cells, + 0x08 for more than one segment
//   8     7                                9    0xEA below two chips, else 0xEC
//   10-12 timing values (any)              13   0
//   14-15 correctable bits of the ECC class from the spare area:
//         (spare - 6) / segments: > 83 -> 48, > 41 -> 24, < 28 -> 0, else 16
//   16    1 when the reference chip's maker code is 0x45, else 0
//   17    0 or 1                           18-511 zero

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sim/nand_flash.h"

namespace qvsim {

inline constexpr std::uint8_t parameter_sector_code = 0x01;
inline constexpr std::uint32_t ecc_segment_bytes = 1024;

// What the controller knows of its flash.
struct KavixFlashView {
  NandPart reference;          // the part at the lowest present position
  std::uint8_t maker = 0;      // the maker code it reports for that position
  unsigned chips_present = 0;
};

// The geometry code (byte 1) the controller expects.
std::uint8_t expected_geometry_code(const NandPart& part);
// Whether the part's cells are single-level (cell bits of ID byte 2 zero).
bool single_level_cells(const NandPart& part);
// The correctable bits (bytes 14-15) the controller expects.
unsigned expected_ecc_bits(const NandPart& part);

// Every disagreement of `sector` (512 bytes) with the flash; empty when sound.
std::vector<std::string> parameter_sector_problems(std::span<const std::uint8_t> sector, const KavixFlashView& flash);

// The parameter sector the controller would accept (timing bytes zero).
std::vector<std::uint8_t> expected_parameter_sector(const KavixFlashView& flash);

}  // namespace qvsim
