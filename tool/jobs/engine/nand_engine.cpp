#include "tool/jobs/engine/nand_engine.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/device_link.h"
#include "tool/device/device_events.h"
#include "tool/device/media_operations.h"
#include "tool/device/requests.h"
#include "tool/jobs/engine/file_reader.h"
#include "tool/jobs/engine/piece_crc.h"
#include "tool/device/progress.h"
#include "tool/device/request_sequence.h"
#include "tool/jobs/engine/readback.h"
#include "tool/jobs/engine/transfer_mode.h"
#include "wire/nand_word.h"
#include "wire/requests.h"
#include "wire/status_record.h"

namespace tarnbeck {
namespace {

constexpr std::uint32_t kCpuId6430 = 0x6430;
constexpr std::uint32_t kCpuType6430 = 4;

// What became of one attempt to program a piece.
struct PieceAttempt {
  std::uint32_t status = kBlockNotProgrammed;  // the last status word read
  bool verified = false;
  bool link_failed = false;  // a request, write or read of the link failed
};

// Stage two lays pages out as the last hand-off record told it, not as the
// flash database describes the part: under the 2 KiB configuration of a
// larger-page flash (nand.bin and the service pages), and on the 6210, whose
// record comes from its description files, the two differ. Pieces, CRC units,
// blocks and the read-back comparison therefore follow the record.
std::uint32_t pages_per_block(const DeviceContext& ctx) { return ctx.handoff.nand_pages_per_block; }
std::uint32_t told_page(const DeviceContext& ctx) { return ctx.handoff.nand_page_size; }
std::uint32_t told_spare(const DeviceContext& ctx) { return ctx.handoff.nand_oob_size; }
std::uint32_t mode(const DeviceContext& ctx) { return ctx.nand_option; }
std::uint32_t ctx_data_unit(const DeviceContext& ctx) { return data_unit(mode(ctx), told_page(ctx), told_spare(ctx)); }
std::uint32_t ctx_crc_unit(const DeviceContext& ctx) { return crc_unit(mode(ctx), told_page(ctx), told_spare(ctx)); }

// Bytes that the read-back of a piece of `piece_bytes` moves into the read-back buffer.
std::uint64_t readback_bytes(const DeviceContext& ctx, std::uint64_t piece_bytes) {
  const std::uint32_t unit = ctx_data_unit(ctx);
  return unit == 0 ? 0 : std::uint64_t{units_for(piece_bytes, unit)} * unit;
}

// The spare size the comparison walks by. In modes 2 and 3 the read-back holds
// page data only; walking it by page + spare would leave page bytes unchecked,
// so every byte is compared there.
std::uint32_t compared_spare(const DeviceContext& ctx) { return mode_carries_spare(mode(ctx)) ? told_spare(ctx) : 0; }

// The chip field of a program carries the number of chip-list entries.
std::uint32_t program_word(const DeviceContext& ctx) { return wire::nand_op_word(wire::NAND_OP_PROGRAM, ctx.chip_count, mode(ctx)); }

std::uint32_t as_page(std::int32_t page) { return page > 0 ? static_cast<std::uint32_t>(page) : 0; }

// The page after the zone of the current file.
std::uint32_t zone_end_page(const DeviceContext& ctx, const ZoneTable& zones) {
  return as_page(zones.zone_end(ctx.file_index));
}

// Blocks from `from_page` to the end of the current file's zone, counted in
// the blocks the device was told (pages per block of the record), the same
// blocks the erase's first block is counted in. (The flash's own block size /
// page size would erase only part of a 6210's zone when its description
// gives fewer pages per block than the part has.)
std::uint32_t zone_block_count(const DeviceContext& ctx, const ZoneTable& zones, std::uint32_t from_page) {
  const std::uint32_t end = zone_end_page(ctx, zones);
  const std::uint32_t pages = end > from_page ? end - from_page : 0;
  const std::uint32_t ppb = pages_per_block(ctx);
  return ppb == 0 ? 0 : pages / ppb;
}

std::uint32_t round_up_to_block(std::uint32_t page, std::uint32_t ppb) {
  const std::uint64_t rounded = (std::uint64_t{page} + ppb - 1) / ppb * ppb;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(rounded, 0xFFFFFFFEu));
}

// A piece that read back wrong: the device wrote up to page `status` - 1, so
// that block is marked bad and the piece continues at the next block. On a
// 6430 a piece at page 0 is retried at page 0, so the file's zone is erased
// afresh first (service pages, which have no zone, never erase one).
std::uint32_t handle_mismatch(DeviceContext& ctx, std::uint32_t status, const ZoneTable* zones) {
  const std::uint32_t ppb = pages_per_block(ctx);
  if (zones && ctx.handoff.cpu_id == kCpuId6430 && ctx.start == 0) {
    erase_range(ctx, 0, zone_block_count(ctx, *zones, 0));
  }
  mark_bad_block(ctx, (status - 1) / ppb);
  return round_up_to_block(status, ppb);
}

// The bytes of a piece and of the CRC unit sent after it. A piece built in
// the transfer buffer has its CRC unit right behind it and goes out in one
// write; a piece that lies in the image cache's device memory goes out from
// there as it stands, followed by a second write of the CRC unit from the
// transfer buffer. The device receives the same bytes in the same order
// either way: it takes everything written before the program request.
struct PieceBytes {
  const std::uint8_t* data;
  std::uint32_t size;
  const std::uint8_t* crc_unit;
  std::uint32_t crc_size;

  bool contiguous() const { return crc_unit == data + size; }
};

// The piece that ctx.length bytes of the transfer buffer hold: the piece and
// its CRC unit behind it.
PieceBytes piece_in_transfer_buffer(const DeviceContext& ctx) {
  const std::uint32_t crc_bytes = ctx_crc_unit(ctx);
  const std::uint32_t piece_bytes = ctx.length > crc_bytes ? ctx.length - crc_bytes : 0;
  return {ctx.transfer_buffer, piece_bytes, ctx.transfer_buffer + piece_bytes, ctx.length - piece_bytes};
}

PieceAttempt attempt_piece(DeviceContext& ctx, std::span<std::uint8_t> flags, const ZoneTable* zones,
                           const PieceBytes& piece) {
  PieceAttempt attempt;
  attempt.status = kPieceCrcError;
  const std::uint32_t length = ctx.length;
  const std::uint32_t unit = ctx_data_unit(ctx);
  const std::uint32_t piece_bytes = piece.size;
  const std::uint64_t read_bytes = readback_bytes(ctx, piece_bytes);
  if (length > wire::kTransferBufferSize || read_bytes > wire::kTransferBufferSize || unit == 0) return attempt;

  std::fill(flags.begin(), flags.end(), std::uint8_t{0});
  // Program and read-back follow one another whatever the program's status
  // says (the status that counts is the read-back's), so the whole attempt
  // goes to the link as one sequence of ten calls.
  std::array<std::uint8_t, wire::kStatusRecordSize> local_status{};
  std::uint8_t* status = ctx.status_buffer != nullptr ? ctx.status_buffer : local_status.data();
  RequestSequence calls(ctx.handle);
  if (piece.contiguous()) {
    calls.write(piece.data, length);
  } else {
    calls.write(piece.data, piece.size).write(piece.crc_unit, piece.crc_size);
  }
  calls.request(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, ctx.start)
      .request(wire::QV6210_USB_IOCTL_SET_DATA_LENGTH, units_for(length, unit))
      .request(wire::QV6210_USB_IOCTL_NAND_OPS, program_word(ctx))
      .read(status, wire::kStatusRecordSize)
      .request(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, ctx.start)
      .request(wire::QV6210_USB_IOCTL_SET_DATA_LENGTH, units_for(piece_bytes, unit))
      .request(wire::QV6210_USB_IOCTL_NAND_OPS, readback_word(mode(ctx)))
      .read(ctx.readback_buffer, read_bytes)
      .read(status, wire::kStatusRecordSize);
  const bool linked = calls.run();
  if (linked) attempt.status = wire::status_result_word(status);
  if (!linked) {
    attempt.link_failed = true;
    attempt.status = kBlockNotProgrammed;
    return attempt;
  }
  // The device refused the piece (CRC) or could not program the block: there
  // is nothing of ours to compare and no block reached to mark.
  if (attempt.status == kPieceCrcError || attempt.status == kBlockNotProgrammed) return attempt;

  const CompareFunction compare = ctx.compare ? ctx.compare : compare_readback;
  if (compare(piece.data, ctx.readback_buffer, piece_bytes, told_page(ctx), compared_spare(ctx)) == 1) {
    attempt.verified = true;
    if (!flags.empty()) flags[0] = 1;
    return attempt;
  }
  attempt.status = handle_mismatch(ctx, attempt.status, zones);
  return attempt;
}

// Puts the piece CRC of the `piece_bytes` at `piece` into a CRC unit: right
// behind them when they are the start of the transfer buffer, else at the
// start of the transfer buffer. Sets ctx.length to piece + CRC unit.
// `known_crc` is the piece's CRC when it was summed before.
PieceBytes append_crc_unit(DeviceContext& ctx, const std::uint8_t* piece, std::uint32_t piece_bytes,
                           std::optional<std::uint32_t> known_crc = std::nullopt) {
  const std::uint32_t crc_bytes = ctx_crc_unit(ctx);
  std::uint8_t* unit = piece == ctx.transfer_buffer ? ctx.transfer_buffer + piece_bytes : ctx.transfer_buffer;
  const std::uint32_t crc = known_crc ? *known_crc : piece_crc({piece, piece_bytes});
  std::memset(unit, 0xFF, crc_bytes);
  for (int i = 0; i < 4; ++i) unit[i] = static_cast<std::uint8_t>(crc >> (8 * i));
  ctx.length = piece_bytes + crc_bytes;
  return {piece, piece_bytes, unit, crc_bytes};
}

enum class PieceResult { written, zone_used_up, link_failed };

// Programs the piece now in the transfer buffer, moving on through the zone
// past blocks that fail, until it verifies or the zone is used up. Every turn
// either moves ctx.start on or counts against a bounded retry, so it ends.
PieceResult write_piece(DeviceContext& ctx, std::span<std::uint8_t> flags, const std::uint8_t* piece_data,
                        std::uint32_t piece_bytes, const ZoneTable& zones,
                        std::optional<std::uint32_t> known_crc = std::nullopt) {
  const std::uint32_t ppb = pages_per_block(ctx);
  const std::uint32_t zone_end = zone_end_page(ctx, zones);
  const PieceBytes piece = append_crc_unit(ctx, piece_data, piece_bytes, known_crc);
  const std::uint32_t length = ctx.length;
  int crc_errors_here = 0;
  int page_zero_retries = 0;
  while (ctx.start < zone_end) {
    const std::uint32_t attempt_start = ctx.start;
    ctx.length = length;
    const PieceAttempt attempt = attempt_piece(ctx, flags, &zones, piece);
    if (attempt.link_failed) return PieceResult::link_failed;
    if (attempt.status == kPieceCrcError) {
      device_message(ctx, "CRC error!");
      if (++crc_errors_here < kCrcErrorRetries) continue;
      ctx.start = attempt_start + ppb;  // the block counts as failed
      crc_errors_here = 0;
      continue;
    }
    crc_errors_here = 0;
    // The 6430 boots from page 0: its first piece stays there, and a piece
    // that cannot be written there leaves the device unbootable, whatever the
    // rest of the zone would take.
    const bool bound_to_page_zero = ctx.cpu_type == kCpuType6430 && attempt_start == 0;
    if (attempt.status == kBlockNotProgrammed || attempt.status <= attempt_start) {
      // Not programmed, or an answer that does not move on: the block failed.
      ctx.start = attempt_start + ppb;
    } else {
      ctx.start = attempt.status;
      if (attempt.verified) {
        // A piece may end exactly at the zone end; past it, it has run into
        // the next file's zone.
        return ctx.start <= zone_end ? PieceResult::written : PieceResult::zone_used_up;
      }
    }
    if (bound_to_page_zero) {
      if (++page_zero_retries > kPageZeroRetries) return PieceResult::zone_used_up;
      ctx.start = 0;
    }
  }
  return PieceResult::zone_used_up;
}

void send_percent(const DeviceContext& ctx, std::int32_t percent) {
  if (ctx.notify_window) ctx.notify_window->progress(DP_PERCENT, percent);
}

int fail_file(DeviceContext& ctx, std::span<std::uint8_t> flags) {
  if (!flags.empty()) flags[0] = 0;
  ctx.end_page = ctx.start;
  return 1;
}

int fail_zone_used_up(DeviceContext& ctx, std::span<std::uint8_t> flags) {
  char text[96];
  std::snprintf(text, sizeof text, "File%d zone have too many bad blocks,Nand is not usable!", ctx.file_index + 1);
  if (!flags.empty()) flags[0] = 0;
  device_message(ctx, text);
  return fail_file(ctx, flags);
}

// Why this flash cannot take the file, or an empty text when it can. A block
// piece (8,192 bytes longer at page 0) with its CRC unit, and its read-back,
// must fit the 2 MiB buffers, or the device would refuse every attempt.
std::string geometry_problem(const DeviceContext& ctx) {
  char text[160];
  const int file = ctx.file_index + 1;
  if (mode(ctx) > kHighestTransferMode) {
    std::snprintf(text, sizeof text, "File%d: transfer mode %u is not 0-3!", file, mode(ctx));
    return text;
  }
  if (told_page(ctx) == 0 || pages_per_block(ctx) == 0) {
    std::snprintf(text, sizeof text, "File%d: flash geometry unknown (page %u, %u pages per block)!", file,
                  told_page(ctx), pages_per_block(ctx));
    return text;
  }
  const std::uint64_t piece = std::uint64_t{pages_per_block(ctx)} * ctx_data_unit(ctx);
  const std::uint64_t longest = piece + (ctx.start == 0 ? kPageZeroExtension : 0);
  const std::uint64_t sent = longest + ctx_crc_unit(ctx);
  if (sent > wire::kTransferBufferSize || readback_bytes(ctx, longest) > wire::kTransferBufferSize) {
    std::snprintf(text, sizeof text,
                  "File%d: a flash block piece with its CRC (%llu bytes) does not fit the 2 MiB transfer buffer!",
                  file, static_cast<unsigned long long>(sent));
    return text;
  }
  return {};
}

// Full pieces the file will be cut into; the one at page 0 takes 8,192 bytes
// more of the file.
std::uint64_t count_full_pieces(std::uint64_t size, std::uint64_t piece, bool starts_at_page_zero) {
  if (!starts_at_page_zero || size < piece) return size / piece;
  return 1 + (size - std::min(size, piece + kPageZeroExtension)) / piece;
}

}  // namespace

std::uint32_t program_piece(DeviceContext& ctx, std::span<std::uint8_t> result_flags, const ZoneTable& zones) {
  return attempt_piece(ctx, result_flags, &zones, piece_in_transfer_buffer(ctx)).status;
}

int program_file(DeviceContext& ctx, std::span<std::uint8_t> result_flags, const std::filesystem::path& file,
                 const ZoneTable& zones) {
  if (ctx.file_index < 0 || ctx.file_index >= kZoneCount) return -1;
  std::fill(result_flags.begin(), result_flags.end(), std::uint8_t{0});

  FileReader reader;
  if (!reader.open(file)) return -1;
  const std::uint64_t size = reader.size();

  if (const std::string problem = geometry_problem(ctx); !problem.empty()) {
    device_message(ctx, problem);
    return fail_file(ctx, result_flags);
  }
  const std::uint32_t ppb = pages_per_block(ctx);
  const std::uint32_t first_block = ctx.start / ppb;
  const std::uint32_t zone_blocks = zone_block_count(ctx, zones, ctx.start);
  // Only an erase refused for its numbers is "cannot open"; a link that fails
  // during the erase fails the file like any other transfer.
  if (first_block > kMaxEraseArgument || zone_blocks > kMaxEraseArgument) return -1;
  if (erase_range(ctx, first_block, zone_blocks) != 1) return fail_file(ctx, result_flags);

  const std::uint64_t piece = std::uint64_t{ppb} * ctx_data_unit(ctx);
  std::fill(result_flags.begin(), result_flags.end(), std::uint8_t{1});
  std::array<std::uint8_t, kMaxChips> piece_flag_storage{};
  const std::span<std::uint8_t> piece_flags(piece_flag_storage.data(),
                                            std::clamp<std::size_t>(result_flags.size(), 1, kMaxChips));

  // Full pieces. The one at page 0 carries the next 8,192 bytes of the file as
  // well (zero past its end), so what is sent and where the file stands stay
  // in step.
  const std::uint64_t full_pieces = count_full_pieces(size, piece, ctx.start == 0);
  for (std::uint64_t done = 0; size - reader.position() >= piece; ++done) {
    send_percent(ctx, static_cast<std::int32_t>(100 * done / full_pieces));
    const auto bytes = static_cast<std::uint32_t>(piece + (ctx.start == 0 ? kPageZeroExtension : 0));
    // A piece the image cache holds goes out from there; others are read
    // into the transfer buffer (the page-0 piece's extension may run past
    // the end of the file and is zero there).
    const std::uint8_t* data = reader.take_in_memory(bytes);
    std::optional<std::uint32_t> crc;
    if (data) {
      crc = reader.held_piece_crc(data, bytes);
    } else {
      if (!reader.read_padded(ctx.transfer_buffer, bytes, 0)) return fail_file(ctx, result_flags);
      data = ctx.transfer_buffer;
    }
    const PieceResult result = write_piece(ctx, piece_flags, data, bytes, zones, crc);
    if (result == PieceResult::zone_used_up) return fail_zone_used_up(ctx, result_flags);
    if (result == PieceResult::link_failed) return fail_file(ctx, result_flags);
  }

  // The rest of the file, zero-padded to whole CRC units.
  if (const std::uint64_t rest = size - reader.position(); rest > 0) {
    const std::uint32_t pad_unit = ctx_crc_unit(ctx);
    const auto bytes = static_cast<std::uint32_t>((rest + pad_unit - 1) / pad_unit * pad_unit);
    if (!reader.read_padded(ctx.transfer_buffer, bytes, 0)) return fail_file(ctx, result_flags);
    const PieceResult result = write_piece(ctx, piece_flags, ctx.transfer_buffer, bytes, zones);
    if (result == PieceResult::zone_used_up) return fail_zone_used_up(ctx, result_flags);
    if (result == PieceResult::link_failed) return fail_file(ctx, result_flags);
    for (std::uint8_t& flag : result_flags) flag = static_cast<std::uint8_t>(flag * piece_flags[0]);
  }

  send_percent(ctx, 100);
  ctx.end_page = ctx.start;
  return 1;
}

namespace {

// Both service pages are built in a transfer buffer filled with 0xFF and go
// out, like every piece, followed by their CRC unit, which the device checks.
// ctx.length (the page's data length) is left as it was.
int write_service_page(DeviceContext& ctx, std::uint8_t& ok) {
  ok = 0;
  const std::uint32_t data_bytes = ctx.length;
  if (mode(ctx) > kHighestTransferMode || std::uint64_t{data_bytes} + ctx_crc_unit(ctx) > wire::kTransferBufferSize) {
    return 0;
  }
  const PieceBytes piece = append_crc_unit(ctx, ctx.transfer_buffer, data_bytes);
  std::uint8_t flag = 0;
  attempt_piece(ctx, {&flag, 1}, nullptr, piece);
  ctx.length = data_bytes;
  ok = flag;
  return ok;
}

void put_u32_le(std::uint8_t* p, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

int write_info_page(DeviceContext& ctx, std::uint8_t& ok) {
  std::memset(ctx.transfer_buffer, 0xFF, wire::kTransferBufferSize);
  put_u32_le(ctx.transfer_buffer + 0, ctx.page_size);
  put_u32_le(ctx.transfer_buffer + 4, ctx.oob_size);
  put_u32_le(ctx.transfer_buffer + 8, ctx.page_size ? ctx.block_size / ctx.page_size : 0);
  return write_service_page(ctx, ok);
}

int write_uid_page(DeviceContext& ctx, std::uint8_t& ok) {
  std::memset(ctx.transfer_buffer, 0xFF, wire::kTransferBufferSize);
  std::memcpy(ctx.transfer_buffer, ctx.uid.data(), ctx.uid.size());
  return write_service_page(ctx, ok);
}

}  // namespace tarnbeck
