#pragma once
// Writing image files and service pages into a device's NAND flash.
//
// A file is cut into block pieces (pages per block x the mode's data unit);
// each piece goes out with its CRC unit, is programmed with wire::NAND_OP_PROGRAM,
// read back and compared. A block that fails is marked bad and the piece moves
// on inside the file's zone until the file is written or the zone is used up.
// The device, its geometry and its buffers come from the DeviceContext; the
// page a piece goes to and its length travel as arguments between the steps,
// and only the functions below read or set the context's start and length.
// Nothing allocates per piece.

#include <cstdint>
#include <filesystem>
#include <span>

#include "tool/config/zone_table.h"
#include "tool/device/device_context.h"
#include "wire/nand_word.h"

namespace tarnbeck {

// Status word of a program whose piece CRC the device found wrong; also the
// answer of program_piece to a transfer that does not fit the buffers.
inline constexpr std::uint32_t kPieceCrcError = 0xFFFFFFFFu;
// Status word of a block the device could not program.
inline constexpr std::uint32_t kBlockNotProgrammed = 0;
// A piece that starts at page 0 carries this many more bytes of the file.
inline constexpr std::uint32_t kPageZeroExtension = 8192;
// "CRC error!" retries at one page before the block counts as failed.
inline constexpr int kCrcErrorRetries = 8;
// Retries at page 0 on a 6430 before the usual rule moves the piece on.
inline constexpr int kPageZeroRetries = 8;

// Writes `file` into the zone of ctx.file_index starting at page ctx.start in
// transfer mode ctx.nand_option. -1 when the file cannot be opened or the zone
// erase is refused; 1 otherwise, with result_flags[0] = 1 only when every
// piece was written and verified. ctx.start and ctx.end_page end on the page
// after the last piece.
// `zones` are the board's file zones.
int program_file(DeviceContext& ctx, std::span<std::uint8_t> result_flags, const std::filesystem::path& file,
                 const ZoneTable& zones);

// Programs ctx.length bytes of the transfer buffer (a piece followed by its CRC
// unit) at page ctx.start, reads the piece back and compares it. Returns the
// last status word read; on a mismatch the block reached is marked bad and the
// word is rounded up to the next block. result_flags[0] = 1 when it verified.
// On a 6430 a mismatch at page 0 first erases the current file's zone again.
std::uint32_t program_piece(DeviceContext& ctx, std::span<std::uint8_t> result_flags, const ZoneTable& zones);

// The flash information page (page size, spare size, pages per block) at page
// ctx.start, ctx.length bytes long. 1 written and verified, else 0; `ok` too.
int write_info_page(DeviceContext& ctx, std::uint8_t& ok);

// The UID page (ctx.uid, the rest 0xFF) at page ctx.start, ctx.length bytes
// long. 1 written and verified, else 0; `ok` too.
int write_uid_page(DeviceContext& ctx, std::uint8_t& ok);

}  // namespace tarnbeck
