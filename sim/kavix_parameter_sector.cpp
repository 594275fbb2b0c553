/*
 * Derives the parameter sector a Kavix controller expects from its reference part and compares a
 * host's sector with it. expected_parameter_sector builds each byte from the geometry and ECC
 * helpers; parameter_sector_problems then reports every differing field, the byte-17 range and the
 * first non-zero reserved byte, collecting all of them instead of stopping at the first. Bytes
 * 10-12 are never compared.
 */
#include "sim/kavix_parameter_sector.h"

#include <bit>
#include <cstdio>

namespace qvsim {
namespace {

constexpr std::size_t sector_bytes = 512;
constexpr std::size_t first_reserved_byte = 18;

// Pages smaller than 1024 bytes count as one segment, so a 4096-byte page gives 4 and a 2048-byte
// page gives 2.
unsigned segments_per_page(const NandPart& part) { return std::max(1u, part.page_size / ecc_segment_bytes); }

// Any other count adds nothing to the code; 1 segment and 16 segments both give 0.
unsigned segment_bits(unsigned segments) {
  switch (segments) {
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    default: return 0;
  }
}

std::string hex_byte(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value & 0xFF);
  return text;
}

unsigned be16(std::span<const std::uint8_t> s, std::size_t at) { return unsigned{s[at]} << 8 | s[at + 1]; }

}  // namespace

bool single_level_cells(const NandPart& part) { return part.id.size() > 2 && ((part.id[2] >> 2) & 3) == 0; }

std::uint8_t expected_geometry_code(const NandPart& part) {
  // Page counts not listed keep base 64 and code 0, while 192 and 384 are rounded up to 256 and
  // 512.
  unsigned base = 64, code = 0;
  switch (part.pages_per_block) {
    case 128: base = 128, code = 4; break;
    case 192:
    case 256: base = 256, code = 8; break;
    case 384:
    case 512: base = 512, code = 12; break;
    default: break;
  }
  // For 256 pages and 3000 blocks, the space is 4096 and 256 x 4096 = 2^20, so bit_width(2^20 - 1)
  // is 20 bits, which is 3 row bytes; the code is then 8 + 2 x 16 = 40, plus 2 for four segments,
  // giving 42.
  const std::uint64_t space = std::bit_ceil(std::uint64_t{part.blocks_per_chip});
  const unsigned row_bits = static_cast<unsigned>(std::bit_width(std::bit_ceil(base * space) - 1));
  const unsigned row_bytes = (row_bits + 7) / 8;
  code += (row_bytes - 1) * 16;
  code += segment_bits(segments_per_page(part));
  return static_cast<std::uint8_t>(code);
}

unsigned expected_ecc_bits(const NandPart& part) {
  const unsigned segments = segments_per_page(part);
  // Six spare bytes are taken off before the rest is split among the segments; for example, a
  // 224-byte spare with 4 segments gives 54 bytes each, which maps to 24 bits.
  const unsigned per_segment = part.spare_size > 6 ? (part.spare_size - 6) / segments : 0;
  if (per_segment > 83) return 48;
  if (per_segment > 41) return 24;
  if (per_segment < 28) return 0;
  return 16;
}

std::vector<std::uint8_t> expected_parameter_sector(const KavixFlashView& flash) {
  const NandPart& part = flash.reference;
  const unsigned segments = segments_per_page(part);
  const unsigned units = part.pages_per_block * segments;
  const unsigned ecc = expected_ecc_bits(part);
  std::vector<std::uint8_t> s(sector_bytes, 0);
  s[0] = parameter_sector_code;
  s[1] = expected_geometry_code(part);
  s[2] = static_cast<std::uint8_t>(part.pages_per_block >> 8);
  s[3] = static_cast<std::uint8_t>(part.pages_per_block);
  s[4] = static_cast<std::uint8_t>(segments);
  s[5] = static_cast<std::uint8_t>(units >> 8);
  s[6] = static_cast<std::uint8_t>(units);
  // For example, single-level cells with two segments give 0x44 | 0x10 | 0x08 = 0x5C.
  s[7] = static_cast<std::uint8_t>(0x44 | (single_level_cells(part) ? 0x10 : 0) | (segments > 1 ? 0x08 : 0));
  s[8] = 7;
  s[9] = flash.chips_present < 2 ? 0xEA : 0xEC;
  s[14] = static_cast<std::uint8_t>(ecc >> 8);
  s[15] = static_cast<std::uint8_t>(ecc);
  // The maker code comes from the view's reported maker, not from the part's ID bytes.
  s[16] = flash.maker == 0x45 ? 1 : 0;
  return s;
}

std::vector<std::string> parameter_sector_problems(std::span<const std::uint8_t> sector, const KavixFlashView& flash) {
  std::vector<std::string> problems;
  // The size check returns early, so no field is indexed outside the sector.
  if (sector.size() != sector_bytes) {
    problems.push_back("parameter sector of " + std::to_string(sector.size()) + " bytes");
    return problems;
  }
  const std::vector<std::uint8_t> want = expected_parameter_sector(flash);
  const auto byte_field = [&](std::size_t at, const char* what) {
    if (sector[at] != want[at])
      problems.push_back(std::string(what) + " (byte " + std::to_string(at) + ") is " + hex_byte(sector[at]) +
                         ", the flash needs " + hex_byte(want[at]));
  };
  // Two-byte fields are compared and reported as big-endian numbers in decimal, for example "is
  // 256, the flash needs 128".
  const auto word_field = [&](std::size_t at, const char* what) {
    if (be16(sector, at) != be16(want, at))
      problems.push_back(std::string(what) + " (bytes " + std::to_string(at) + "-" + std::to_string(at + 1) +
                         ") is " + std::to_string(be16(sector, at)) + ", the flash needs " +
                         std::to_string(be16(want, at)));
  };
  byte_field(1, "geometry code");
  word_field(2, "pages per block");
  byte_field(4, "segments per page");
  word_field(5, "units per block");
  byte_field(7, "flash mode");
  byte_field(8, "byte 8");
  byte_field(9, "chip count mode");
  byte_field(13, "byte 13");
  word_field(14, "ECC correctable bits");
  byte_field(16, "maker flag");
  // Byte 17 is not compared with the expected sector, which holds 0 there, so either 0 or 1 is
  // accepted.
  if (sector[17] > 1) problems.push_back("byte 17 is " + hex_byte(sector[17]) + ", not 0 or 1");
  // Only the first non-zero reserved byte is reported, and the scan stops there.
  for (std::size_t i = first_reserved_byte; i < sector_bytes; ++i) {
    if (sector[i] != 0) {
      problems.push_back("parameter sector byte " + std::to_string(i) + " is not zero");
      break;
    }
  }
  return problems;
}

}  // namespace qvsim
