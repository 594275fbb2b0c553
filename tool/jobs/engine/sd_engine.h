#pragma once
// Writing image files into a device's SD/MMC card: 512 KiB pieces sent with
// wire::NAND_OP_SD_WRITE, optionally read back and compared, rewritten once on a
// difference.

#include <cstdint>
#include <filesystem>

#include "tool/device/device_context.h"
#include "wire/nand_word.h"

namespace tarnbeck {

inline constexpr std::uint32_t kSdPieceBytes = 0x80000;

// Writes `file` from byte address ctx.start (a multiple of ctx.page_size),
// which becomes a sector index. 1 done; 0 file missing or start not aligned
// (message shown); -1 a write failed. ctx.end_page ends on the sector after
// the file.
int sd_program_file(DeviceContext& ctx, bool read_back, const std::filesystem::path& file);

// Writes ctx.length bytes of the transfer buffer at sector ctx.start. 0 on
// success, nonzero on failure.
int sd_write_piece(DeviceContext& ctx, bool read_back);

}  // namespace tarnbeck
