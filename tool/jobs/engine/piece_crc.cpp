#include "tool/jobs/engine/piece_crc.h"

#include <array>

namespace tarnbeck {
namespace {

constexpr std::uint32_t kPolynomial = 0x04C11DB7u;
constexpr std::size_t kSlices = 16;

using SliceTables = std::array<std::array<std::uint32_t, 256>, kSlices>;

// tables[0] is the classic MSB-first table; tables[k][i] is the register
// contribution of byte value i followed by k zero bytes, which lets one step
// fold sixteen message bytes at once.
constexpr SliceTables make_slice_tables() {
  SliceTables tables{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t value = i << 24;
    for (int bit = 0; bit < 8; ++bit) {
      value = (value & 0x80000000u) ? (value << 1) ^ kPolynomial : value << 1;
    }
    tables[0][i] = value;
  }
  for (std::size_t k = 1; k < kSlices; ++k) {
    for (std::size_t i = 0; i < 256; ++i) {
      const std::uint32_t previous = tables[k - 1][i];
      tables[k][i] = (previous << 8) ^ tables[0][previous >> 24];
    }
  }
  return tables;
}

constexpr SliceTables kTables = make_slice_tables();

inline std::uint32_t load_be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

// The standard (augmented) MSB-first CRC register update,
// crc = (crc << 8) ^ T[(crc >> 24) ^ b], sixteen bytes per step.
std::uint32_t augmented_crc(std::uint32_t crc, const std::uint8_t* p, std::size_t size) {
  const auto& t = kTables;
  while (size >= kSlices) {
    const std::uint32_t a = load_be32(p) ^ crc;
    const std::uint32_t b = load_be32(p + 4);
    const std::uint32_t c = load_be32(p + 8);
    const std::uint32_t d = load_be32(p + 12);
    crc = t[15][a >> 24] ^ t[14][(a >> 16) & 0xFF] ^ t[13][(a >> 8) & 0xFF] ^ t[12][a & 0xFF] ^
          t[11][b >> 24] ^ t[10][(b >> 16) & 0xFF] ^ t[9][(b >> 8) & 0xFF] ^ t[8][b & 0xFF] ^
          t[7][c >> 24] ^ t[6][(c >> 16) & 0xFF] ^ t[5][(c >> 8) & 0xFF] ^ t[4][c & 0xFF] ^
          t[3][d >> 24] ^ t[2][(d >> 16) & 0xFF] ^ t[1][(d >> 8) & 0xFF] ^ t[0][d & 0xFF];
    p += kSlices;
    size -= kSlices;
  }
  while (size-- > 0) {
    crc = (crc << 8) ^ t[0][(crc >> 24) ^ *p++];
  }
  return crc;
}

}  // namespace

std::uint32_t piece_crc_sliced(std::span<const std::uint8_t> data) {
  // Without augmentation the sum is M(x) mod P(x). Splitting off the last
  // four bytes L gives M = H·x^32 + L, so the sum is (H·x^32 mod P) xor L:
  // the standard augmented CRC of the head, xor the tail read big-endian.
  // That lets the head run through the sliced standard form.
  if (data.size() < 4) {
    std::uint32_t crc = 0;
    for (std::uint8_t byte : data) crc = (crc << 8) | byte;
    return crc;
  }
  const std::size_t head = data.size() - 4;
  return augmented_crc(0, data.data(), head) ^ load_be32(data.data() + head);
}

std::uint32_t piece_crc(std::span<const std::uint8_t> data) {
  using Form = std::uint32_t (*)(std::span<const std::uint8_t>);
  static const Form form = piece_crc_clmul_supported() ? piece_crc_clmul : piece_crc_sliced;
  return form(data);
}

std::uint32_t piece_crc_bytewise(std::span<const std::uint8_t> data) {
  std::uint32_t crc = 0;
  for (std::uint8_t byte : data) {
    crc = ((crc << 8) | byte) ^ kTables[0][crc >> 24];
  }
  return crc;
}

std::uint8_t crc8_onewire(std::span<const std::uint8_t> data) {
  std::uint8_t crc = 0;
  for (std::uint8_t byte : data) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1u) ? static_cast<std::uint8_t>((crc >> 1) ^ 0x8Cu) : static_cast<std::uint8_t>(crc >> 1);
    }
  }
  return crc;
}

}  // namespace tarnbeck
