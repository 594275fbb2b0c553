#pragma once
// The card identification file of the skymedi route, "You_Parameter_CID.bin":
// 512 bytes whose first 16 form the card's CID register. Every opening
// rewrites its first byte, the product serial number and the CRC7.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <span>

#include "tool/jobs/cards/card_info.h"

namespace tarnbeck {

inline constexpr const char* kCidFileName = "You_Parameter_CID.bin";
inline constexpr std::size_t kCidFileSize = 512;

// CRC7 of the SD/MMC registers and commands: polynomial x^7 + x^3 + 1,
// initial value 0, bits taken most significant first. The 7-bit result.
std::uint8_t crc7(std::span<const std::uint8_t> bytes);

// Patches a CID register (the first 16 bytes of `cid`) from the card
// information block: byte 0 = block byte 15; the serial number by the
// block's layout byte 17 (0 SD: bytes 9-12 = block 24-27; 1 MMC: bytes
// 10-13 = block 25-28; else left alone); byte 15 = CRC7 << 1 | 1.
void patch_cid(std::span<std::uint8_t, 16> cid, const CardInfoBlock& block);

// Rewrites "You_Parameter_CID.bin" in `folder` for the card: reads its first
// 15 bytes, patches them and writes 512 bytes back. A file that cannot be
// read or written is reported in a message box and left as it is (the
// opening goes on). The caller holds lock_cid_file().
void update_cid_file(const std::filesystem::path& folder, const CardInfoBlock& block);

// Every skymedi opening rewrites the one CID file of the folder and then
// packs it: jobs on several ports hold this lock from the update until the
// file has been packed, so no card carries another card's serial number.
std::unique_lock<std::mutex> lock_cid_file();

}  // namespace tarnbeck
