#pragma once
// The CRC7 that closes every SD/MMC register (CID, CSD): polynomial
// x^7 + x^3 + 1 over the register's first 15 bytes, most significant bit
// first, initial value 0; the register's last byte holds it as
// (crc << 1) | 1.

#include <array>
#include <cstdint>
#include <span>

namespace plessa {

std::uint8_t crc7(std::span<const std::uint8_t> bytes) noexcept;

using RegisterImage = std::array<std::uint8_t, 16>;

// Sets byte 15 from bytes 0-14.
void seal_register(RegisterImage& image) noexcept;

}  // namespace plessa
