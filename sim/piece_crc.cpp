#include "sim/piece_crc.h"

#include <array>

namespace qvsim {
namespace {

// table[k][i]: the register contribution of byte i followed by k zero bytes,
// for the direct (non-augmented) MSB-first form of the polynomial.
constexpr std::array<std::array<std::uint32_t, 256>, 8> make_tables() {
  std::array<std::array<std::uint32_t, 256>, 8> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t value = i << 24;
    for (int bit = 0; bit < 8; ++bit) value = (value & 0x80000000u) ? (value << 1) ^ 0x04C11DB7u : value << 1;
    table[0][i] = value;
  }
  for (std::size_t k = 1; k < 8; ++k)
    for (std::uint32_t i = 0; i < 256; ++i)
      table[k][i] = (table[k - 1][i] << 8) ^ table[0][table[k - 1][i] >> 24];
  return table;
}

constexpr auto tables = make_tables();

std::uint32_t load_be32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// The direct form: the message times x^32, modulo the polynomial.
std::uint32_t direct_crc(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0;
  for (; size >= 8; data += 8, size -= 8) {
    const std::uint32_t one = crc ^ load_be32(data);
    const std::uint32_t two = load_be32(data + 4);
    crc = tables[7][one >> 24] ^ tables[6][(one >> 16) & 0xFF] ^ tables[5][(one >> 8) & 0xFF] ^
          tables[4][one & 0xFF] ^ tables[3][two >> 24] ^ tables[2][(two >> 16) & 0xFF] ^
          tables[1][(two >> 8) & 0xFF] ^ tables[0][two & 0xFF];
  }
  for (; size > 0; ++data, --size) crc = (crc << 8) ^ tables[0][(crc >> 24) ^ *data];
  return crc;
}

}  // namespace

// Shifting each byte in below the register leaves the message itself modulo
// the polynomial: the direct CRC of all but the last four bytes, with those
// four bytes added unreduced.
std::uint32_t piece_crc32(const std::uint8_t* data, std::size_t size) {
  if (size < 4) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value = value << 8 | data[i];
    return value;
  }
  return direct_crc(data, size - 4) ^ load_be32(data + size - 4);
}

}  // namespace qvsim
