#pragma once
// The CRC-32 that ends every programmed NAND piece, and the CRC-8 that ends
// a device UID.
//
// Piece CRC: polynomial 0x04C11DB7, most significant bit first, start value 0,
// no reflection, no final XOR, and no augmentation: each byte is shifted into
// the low end of the register, so the first four bytes enter unreduced
// ("abc" gives 0x00616263). In polynomial terms the sum is the message itself
// modulo the polynomial. The device checks the same sum over the data it
// receives, so this must stay bit-exact.
//
// UID CRC-8: the reflected CRC-8 with polynomial 0x8C (the 1-Wire CRC),
// start value 0, no final XOR ("123456789" gives 0xA1).

#include <cstddef>
#include <cstdint>
#include <span>

namespace tarnbeck {

// Piece CRC over `data`, the whole piece in one call, as the engine always
// has it in one buffer. Uses carry-less multiplication when the processor
// has it (chosen once, at the first call), else the sliced table form.
std::uint32_t piece_crc(std::span<const std::uint8_t> data);

// The same sum one table look-up per byte; the reference the fast forms are
// checked against.
std::uint32_t piece_crc_bytewise(std::span<const std::uint8_t> data);

// The portable form: sixteen bytes per step through sixteen tables.
std::uint32_t piece_crc_sliced(std::span<const std::uint8_t> data);

// True when this processor runs piece_crc_clmul (PCLMULQDQ and SSE4.1).
bool piece_crc_clmul_supported();

// The carry-less multiplication form: 64 bytes per step folded in four
// lanes of 128 bits. Call it only when piece_crc_clmul_supported().
std::uint32_t piece_crc_clmul(std::span<const std::uint8_t> data);

// 1-Wire CRC-8 over `data`.
std::uint8_t crc8_onewire(std::span<const std::uint8_t> data);

}  // namespace tarnbeck
