#pragma once
// Independent readings of SD/MMC registers for the tests: a CRC7 by
// polynomial long division over the whole message, and field extraction by
// the standards' bit positions (bit 127 is the first bit of byte 0).

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace plessa::test {

inline unsigned long_division_crc7(std::span<const std::uint8_t> bytes) {
  // The message times x^7, reduced modulo x^7 + x^3 + 1, one bit at a time
  // from the top of a bit list.
  std::basic_string<bool> bits;
  for (std::uint8_t byte : bytes) {
    for (int bit = 7; bit >= 0; --bit) bits.push_back((byte >> bit) & 1);
  }
  bits.append(7, false);
  for (std::size_t i = 0; i + 7 < bits.size(); ++i) {
    if (!bits[i]) continue;
    bits[i] = false;
    bits[i + 4] = !bits[i + 4];
    bits[i + 7] = !bits[i + 7];
  }
  unsigned crc = 0;
  for (std::size_t i = bits.size() - 7; i < bits.size(); ++i) crc = crc << 1 | bits[i];
  return crc;
}

inline bool register_crc_is_right(const std::array<std::uint8_t, 16>& image) {
  return image[15] == ((long_division_crc7(std::span(image).first(15)) << 1) | 1);
}

// Bits hi..lo (inclusive) of a 128-bit register.
inline std::uint64_t register_bits(const std::array<std::uint8_t, 16>& image, unsigned hi, unsigned lo) {
  std::uint64_t value = 0;
  for (unsigned bit = hi + 1; bit-- > lo;) {
    const unsigned byte = 15 - bit / 8;
    value = value << 1 | ((image[byte] >> (bit % 8)) & 1u);
  }
  return value;
}

// The capacity in bytes that an SD host computes from a CSD.
inline std::uint64_t sd_csd_capacity(const std::array<std::uint8_t, 16>& csd) {
  if (register_bits(csd, 127, 126) == 1) return (register_bits(csd, 69, 48) + 1) * 512 * 1024;
  const std::uint64_t c_size = register_bits(csd, 73, 62);
  const std::uint64_t mult = register_bits(csd, 49, 47);
  const std::uint64_t read_bl_len = register_bits(csd, 83, 80);
  return (c_size + 1) << (mult + 2 + read_bl_len);
}

inline std::string sd_cid_product_name(const std::array<std::uint8_t, 16>& cid) {
  std::string name;
  for (unsigned i = 0; i < 5; ++i) name.push_back(static_cast<char>(register_bits(cid, 103 - 8 * i, 96 - 8 * i)));
  return name;
}

}  // namespace plessa::test
