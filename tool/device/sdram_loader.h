#pragma once
// Loading code into a device's SDRAM and starting it there (the debug
// dialog). Every block opens the device by its position among the present
// devices and closes it again, so the loader holds no handle between blocks.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "platform/device_link.h"

namespace tarnbeck {

inline constexpr std::size_t kSdramBlockSize = 0x3000;
// Full blocks sent at most; a file with more is cut after them.
inline constexpr std::size_t kMaxSdramBlocks = 171;

// Opens the device at an interface index; -1 when it cannot be opened.
using DeviceOpener = std::function<platform::DeviceHandle(int device_index)>;

// Stores one block at `address`: open, write the block, SET_DATA_ADDRESS,
// SET_DATA_LENGTH, RAM_OPS(0), status, close. -1 for a block longer than
// 0x3000 bytes (nothing sent), a device that cannot be opened, or a failed
// request; else 1.
int load_sdram_block(const DeviceOpener& open, int device_index, const std::uint8_t* block, std::size_t length,
                     std::uint32_t address);

// Sends a file in blocks of 0x3000 bytes to consecutive addresses from
// `load_address`: at most 171 full blocks; when the file holds fewer than
// 172 full blocks its remainder follows, zero-padded to a multiple of 4.
// 1 when every block was stored, -1 when the file cannot be read or a block
// failed (the following blocks are not sent).
int load_to_sdram(const DeviceOpener& open, int device_index, const std::filesystem::path& file,
                  std::uint32_t load_address);

// Starts loaded code: open, PROG_START2(entry), close. 1, or -1 when the
// device cannot be opened or refused the request.
int run_at(const DeviceOpener& open, int device_index, std::uint32_t entry);

// The same, opening the device by its index among the present devices of the
// driver's interface class (open_device_by_index).
int load_to_sdram(int device_index, const std::filesystem::path& file, std::uint32_t load_address);
int run_at(int device_index, std::uint32_t entry);

}  // namespace tarnbeck
