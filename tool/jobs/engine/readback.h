#pragma once
// Read-back comparison of programmed NAND data.
//
// The data is walked in units of page + spare bytes. Spare bytes from offset
// 24 of each spare area to its end are not compared: the device's ECC bytes
// live there and differ from what the file carried. Every other byte must
// match.

#include <cstdint>

namespace tarnbeck {

// 1 when `written` and `read` agree over `length` bytes under the rule above,
// else 0. A spare size of 24 or less leaves nothing to skip.
int compare_readback(const std::uint8_t* written, const std::uint8_t* read, std::uint32_t length,
                     std::uint32_t page_size, std::uint32_t spare_size);

}  // namespace tarnbeck
