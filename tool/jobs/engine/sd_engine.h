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
// (message shown); -1 a write failed. ctx.start ends on the sector after the
// last piece sent (on a failed write, the sector of the piece that failed)
// and, when the file is done, ctx.end_page on the same sector.
int sd_program_file(DeviceContext& ctx, bool read_back, const std::filesystem::path& file);

// How writing sectors from the transfer buffer ended.
enum class [[nodiscard]] SectorWriteOutcome {
  written,             // sent (and read back equal when asked), status word 0
  refused_by_device,   // sent (and read back equal when asked), status word not 0
  too_long,            // more than the transfer buffer: nothing sent
  no_sector_size,      // the context's page size is 0: nothing sent
  device_call_failed,  // a request, write or read of the link failed
  verify_failed,       // read back different twice
};

struct [[nodiscard]] SectorWrite {
  SectorWriteOutcome outcome = SectorWriteOutcome::device_call_failed;
  std::uint32_t status = 0;  // the last status word read
};

// Writes the first `length` bytes of the transfer buffer at sector
// `first_sector` in transfer mode ctx.nand_option; with `read_back` it reads
// them back and compares, rewriting once on a difference.
SectorWrite write_sectors(DeviceContext& ctx, std::uint32_t first_sector, std::uint32_t length, bool read_back);

// The number a sector write answers as sd_write_piece: 0 on success, nonzero
// on failure (the device's status word, or -1).
int sd_write_result(const SectorWrite& write);

// write_sectors of ctx.length bytes at sector ctx.start; sd_write_result.
int sd_write_piece(DeviceContext& ctx, bool read_back);

}  // namespace tarnbeck
