#pragma once
// The failures of the disk back ends (all CError -1). Each message is
// composed afresh, so a second failure never carries the first one's text.

#include <cstdint>
#include <string>

namespace plessa {

// "[Error] : Cannot open USB drive, <path>"
[[noreturn]] void throw_open_failure(const std::wstring& path);
// "[Error] : Cannot read <count> sectors at address = 0x<lba, 8 hex digits>."
[[noreturn]] void throw_read_failure(std::uint32_t lba, std::uint32_t count);
// "[Error] : Cannot write <count> sectors at address = 0x<lba, 8 hex digits>."
[[noreturn]] void throw_write_failure(std::uint32_t lba, std::uint32_t count);

// Whether a transfer of `count` sectors fits one command block (1-255).
bool is_transferable_count(std::uint32_t count);

}  // namespace plessa
