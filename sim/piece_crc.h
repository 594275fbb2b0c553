#pragma once
// The CRC-32 that ends every programmed piece, as stage two checks it:
// polynomial 0x04C11DB7 processed most significant bit first, starting at 0,
// each byte shifted in below the register (the first four bytes enter
// unreduced), no reflection, no final XOR. "123456789" gives 0xCCBD34E2.

#include <cstddef>
#include <cstdint>

namespace qvsim {

std::uint32_t piece_crc32(const std::uint8_t* data, std::size_t size);

}  // namespace qvsim
