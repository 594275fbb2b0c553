/*
 * Computes the SD/MMC CRC7 one bit at a time. Each input bit is XORed with the register's top bit,
 * and a result of one folds in the polynomial's low terms, 0x09. seal_register stores the CRC
 * above a fixed 1 bit.
 */
#include "cardsdk/cardsys/crc7.h"

namespace plessa {

std::uint8_t crc7(std::span<const std::uint8_t> bytes) noexcept {
  unsigned crc = 0;
  for (std::uint8_t byte : bytes) {
    for (int bit = 7; bit >= 0; --bit) {
      const unsigned in = (byte >> bit) & 1u;
      const unsigned top = (crc >> 6) & 1u;
      crc = (crc << 1) & 0x7Fu;
      if (in ^ top) crc ^= 0x09u;
    }
  }
  return static_cast<std::uint8_t>(crc);
}

void seal_register(RegisterImage& image) noexcept {
  image[15] = static_cast<std::uint8_t>(crc7(std::span(image).first(15)) << 1 | 1u);
}

}  // namespace plessa
