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

// A piece at `page` that read back wrong: the device wrote up to page
// `status` - 1, so that block is marked bad and the piece continues at the
// next block, the page returned. On a 6430 a piece at page 0 is retried at
// page 0, so the file's zone is erased afresh first (service pages, which
// have no zone, never erase one). Neither request is checked: a block that
// will not erase or mark shows at the next attempt.
std::uint32_t handle_mismatch(const DeviceContext& ctx, std::uint32_t page, std::uint32_t status,
                              const ZoneTable* zones) {
  const std::uint32_t ppb = pages_per_block(ctx);
  // A record without pages per block names no block to mark (a service page
  // can be written under one; a file never is).
  if (ppb == 0) return status;
  if (zones && ctx.handoff.cpu_id == kCpuId6430 && page == 0) {
    (void)erase_range(ctx, 0, zone_block_count(ctx, *zones, 0));
  }
  (void)mark_bad_block(ctx, (status - 1) / ppb);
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
  std::uint32_t sent_bytes() const { return size + crc_size; }
};

// The piece that the first `length` bytes of the transfer buffer hold: the
// piece and its CRC unit behind it.
PieceBytes piece_in_transfer_buffer(const DeviceContext& ctx, std::uint32_t length) {
  const std::uint32_t crc_bytes = ctx_crc_unit(ctx);
  const std::uint32_t piece_bytes = length > crc_bytes ? length - crc_bytes : 0;
  return {ctx.transfer_buffer, piece_bytes, ctx.transfer_buffer + piece_bytes, length - piece_bytes};
}

// What became of one attempt to program a piece.
enum class [[nodiscard]] PieceOutcome {
  verified,              // read back equal
  mismatch,              // read back different; the block reached is marked bad
  transfer_refused,      // the piece or its read-back does not fit the buffers: nothing sent
  crc_rejected,          // the device found the piece CRC wrong
  block_not_programmed,  // the device could not program the block
  device_call_failed,    // a request, write or read of the link failed
};

struct [[nodiscard]] PieceAttempt {
  PieceOutcome outcome;
  // Verified: the device's status word, the page after the piece. Mismatch:
  // the first page of the block after the one marked bad.
  std::uint32_t next_page = 0;
};

// The status word program_piece answers for an attempt.
std::uint32_t status_word(const PieceAttempt& attempt) {
  switch (attempt.outcome) {
    case PieceOutcome::verified:
    case PieceOutcome::mismatch:
      return attempt.next_page;
    case PieceOutcome::transfer_refused:
    case PieceOutcome::crc_rejected:
      return kPieceCrcError;
    case PieceOutcome::block_not_programmed:
    case PieceOutcome::device_call_failed:
      break;
  }
  return kBlockNotProgrammed;
}

bool fits_the_buffers(const DeviceContext& ctx, const PieceBytes& piece) {
  return piece.sent_bytes() <= wire::kTransferBufferSize &&
         readback_bytes(ctx, piece.size) <= wire::kTransferBufferSize && ctx_data_unit(ctx) != 0;
}

// Programs `piece` at `page`, reads it back and compares. Flag 0 of `flags`
// ends at 1 only when it verified. `zones` is null for the service pages.
PieceAttempt attempt_piece(const DeviceContext& ctx, std::uint32_t page, const PieceBytes& piece,
                           std::span<std::uint8_t> flags, const ZoneTable* zones) {
  if (!fits_the_buffers(ctx, piece)) return {PieceOutcome::transfer_refused};
  const std::uint32_t unit = ctx_data_unit(ctx);
  std::fill(flags.begin(), flags.end(), std::uint8_t{0});
  // Program and read-back follow one another whatever the program's status
  // says (the status that counts is the read-back's), so the whole attempt
  // goes to the link as one sequence of ten calls.
  std::array<std::uint8_t, wire::kStatusRecordSize> local_status{};
  std::uint8_t* status = ctx.status_buffer != nullptr ? ctx.status_buffer : local_status.data();
  RequestSequence calls(ctx.handle);
  if (piece.contiguous()) {
    calls.write(piece.data, piece.sent_bytes());
  } else {
    calls.write(piece.data, piece.size).write(piece.crc_unit, piece.crc_size);
  }
  calls.request(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, page)
      .request(wire::QV6210_USB_IOCTL_SET_DATA_LENGTH, units_for(piece.sent_bytes(), unit))
      .request(wire::QV6210_USB_IOCTL_NAND_OPS, program_word(ctx))
      .read(status, wire::kStatusRecordSize)
      .request(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, page)
      .request(wire::QV6210_USB_IOCTL_SET_DATA_LENGTH, units_for(piece.size, unit))
      .request(wire::QV6210_USB_IOCTL_NAND_OPS, readback_word(mode(ctx)))
      .read(ctx.readback_buffer, readback_bytes(ctx, piece.size))
      .read(status, wire::kStatusRecordSize);
  if (!calls.run()) return {PieceOutcome::device_call_failed};
  const std::uint32_t answer = wire::status_result_word(status);
  // The device refused the piece (CRC) or could not program the block: there
  // is nothing of ours to compare and no block reached to mark.
  if (answer == kPieceCrcError) return {PieceOutcome::crc_rejected};
  if (answer == kBlockNotProgrammed) return {PieceOutcome::block_not_programmed};

  const CompareFunction compare = ctx.compare ? ctx.compare : compare_readback;
  if (compare(piece.data, ctx.readback_buffer, piece.size, told_page(ctx), compared_spare(ctx)) == 1) {
    if (!flags.empty()) flags[0] = 1;
    return {PieceOutcome::verified, answer};
  }
  return {PieceOutcome::mismatch, handle_mismatch(ctx, page, answer, zones)};
}

// Puts the piece CRC of the `piece_bytes` at `piece` into a CRC unit: right
// behind them when they are the start of the transfer buffer, else at the
// start of the transfer buffer. `known_crc` is the piece's CRC when it was
// summed before.
PieceBytes append_crc_unit(const DeviceContext& ctx, const std::uint8_t* piece, std::uint32_t piece_bytes,
                           std::optional<std::uint32_t> known_crc = std::nullopt) {
  const std::uint32_t crc_bytes = ctx_crc_unit(ctx);
  std::uint8_t* unit = piece == ctx.transfer_buffer ? ctx.transfer_buffer + piece_bytes : ctx.transfer_buffer;
  const std::uint32_t crc = known_crc ? *known_crc : piece_crc({piece, piece_bytes});
  std::memset(unit, 0xFF, crc_bytes);
  for (int i = 0; i < 4; ++i) unit[i] = static_cast<std::uint8_t>(crc >> (8 * i));
  return {piece, piece_bytes, unit, crc_bytes};
}

// How placing a piece (or a file's pieces) in the zone ended.
enum class [[nodiscard]] Placement { written, zone_used_up, transfer_failed };

struct [[nodiscard]] PiecePlacement {
  Placement result;
  // Written: the page after the piece. Otherwise the page the attempts got to.
  std::uint32_t next_page;
};

// Programs `piece` from `page` on, moving on through the zone past blocks
// that fail, until it verifies or the zone is used up. Every turn either
// moves the page on or counts against a bounded retry, so it ends.
PiecePlacement place_piece(const DeviceContext& ctx, std::uint32_t page, const PieceBytes& piece,
                           std::span<std::uint8_t> flags, const ZoneTable& zones) {
  const std::uint32_t ppb = pages_per_block(ctx);
  const std::uint32_t zone_end = zone_end_page(ctx, zones);
  int crc_errors_here = 0;
  int page_zero_retries = 0;
  while (page < zone_end) {
    const std::uint32_t attempt_start = page;
    const PieceAttempt attempt = attempt_piece(ctx, attempt_start, piece, flags, &zones);
    switch (attempt.outcome) {
      case PieceOutcome::device_call_failed:
        return {Placement::transfer_failed, attempt_start};
      case PieceOutcome::transfer_refused:
      case PieceOutcome::crc_rejected:
        device_message(ctx, "CRC error!");
        if (++crc_errors_here < kCrcErrorRetries) continue;
        page = attempt_start + ppb;  // the block counts as failed
        crc_errors_here = 0;
        continue;
      case PieceOutcome::block_not_programmed:
        page = attempt_start + ppb;
        break;
      case PieceOutcome::verified:
      case PieceOutcome::mismatch:
        if (attempt.next_page <= attempt_start) {
          // An answer that does not move on: the block failed.
          page = attempt_start + ppb;
          break;
        }
        page = attempt.next_page;
        if (attempt.outcome == PieceOutcome::verified) {
          // A piece may end exactly at the zone end; past it, it has run
          // into the next file's zone.
          return {page <= zone_end ? Placement::written : Placement::zone_used_up, page};
        }
        break;
    }
    crc_errors_here = 0;
    // The 6430 boots from page 0: its first piece stays there, and a piece
    // that cannot be written there leaves the device unbootable, whatever the
    // rest of the zone would take.
    if (ctx.cpu_type == kCpuType6430 && attempt_start == 0) {
      if (++page_zero_retries > kPageZeroRetries) return {Placement::zone_used_up, page};
      page = 0;
    }
  }
  return {Placement::zone_used_up, page};
}

void send_percent(const DeviceContext& ctx, std::int32_t percent) {
  if (ctx.notify_window) ctx.notify_window->progress(DP_PERCENT, percent);
}

// Where a file's writing ended: ctx.start and ctx.end_page both on `page`.
void end_file_at(DeviceContext& ctx, std::uint32_t page) {
  ctx.start = page;
  ctx.end_page = page;
}

int fail_file(DeviceContext& ctx, std::span<std::uint8_t> flags, std::uint32_t page) {
  if (!flags.empty()) flags[0] = 0;
  end_file_at(ctx, page);
  return 1;
}

int fail_zone_used_up(DeviceContext& ctx, std::span<std::uint8_t> flags, std::uint32_t page) {
  char text[96];
  std::snprintf(text, sizeof text, "File%d zone have too many bad blocks,Nand is not usable!", ctx.file_index + 1);
  if (!flags.empty()) flags[0] = 0;
  device_message(ctx, text);
  return fail_file(ctx, flags, page);
}

// Why this flash cannot take the file from `first_page` on, or an empty text
// when it can. A block piece (8,192 bytes longer at page 0) with its CRC
// unit, and its read-back, must fit the 2 MiB buffers, or the device would
// refuse every attempt.
std::string geometry_problem(const DeviceContext& ctx, std::uint32_t first_page) {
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
  const std::uint64_t longest = piece + (first_page == 0 ? kPageZeroExtension : 0);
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

// Block pieces from `page` on. The one at page 0 carries the next 8,192
// bytes of the file as well (zero past its end), so what is sent and where
// the file stands stay in step.
PiecePlacement write_full_pieces(const DeviceContext& ctx, FileReader& reader, std::uint32_t page,
                                 std::span<std::uint8_t> piece_flags, const ZoneTable& zones) {
  const std::uint64_t size = reader.size();
  const std::uint64_t piece = std::uint64_t{pages_per_block(ctx)} * ctx_data_unit(ctx);
  const std::uint64_t full_pieces = count_full_pieces(size, piece, page == 0);
  for (std::uint64_t done = 0; size - reader.position() >= piece; ++done) {
    send_percent(ctx, static_cast<std::int32_t>(100 * done / full_pieces));
    const auto bytes = static_cast<std::uint32_t>(piece + (page == 0 ? kPageZeroExtension : 0));
    // A piece the image cache holds goes out from there; others are read
    // into the transfer buffer (the page-0 piece's extension may run past
    // the end of the file and is zero there).
    const std::uint8_t* data = reader.take_in_memory(bytes);
    std::optional<std::uint32_t> crc;
    if (data) {
      crc = reader.held_piece_crc(data, bytes);
    } else {
      if (!reader.read_padded(ctx.transfer_buffer, bytes, 0)) return {Placement::transfer_failed, page};
      data = ctx.transfer_buffer;
    }
    const PiecePlacement placed = place_piece(ctx, page, append_crc_unit(ctx, data, bytes, crc), piece_flags, zones);
    if (placed.result != Placement::written) return placed;
    page = placed.next_page;
  }
  return {Placement::written, page};
}

// The rest of the file after its block pieces, zero-padded to whole CRC
// units, at `page`; nothing to do when the file ends on a piece. Once it is
// written each result flag takes the piece's flag.
PiecePlacement write_last_piece(const DeviceContext& ctx, FileReader& reader, std::uint32_t page,
                                std::span<std::uint8_t> piece_flags, std::span<std::uint8_t> result_flags,
                                const ZoneTable& zones) {
  const std::uint64_t rest = reader.size() - reader.position();
  if (rest == 0) return {Placement::written, page};
  const std::uint32_t pad_unit = ctx_crc_unit(ctx);
  const auto bytes = static_cast<std::uint32_t>((rest + pad_unit - 1) / pad_unit * pad_unit);
  if (!reader.read_padded(ctx.transfer_buffer, bytes, 0)) return {Placement::transfer_failed, page};
  const PiecePlacement placed =
      place_piece(ctx, page, append_crc_unit(ctx, ctx.transfer_buffer, bytes), piece_flags, zones);
  if (placed.result == Placement::written) {
    for (std::uint8_t& flag : result_flags) flag = static_cast<std::uint8_t>(flag * piece_flags[0]);
  }
  return placed;
}

}  // namespace

std::uint32_t program_piece(DeviceContext& ctx, std::span<std::uint8_t> result_flags, const ZoneTable& zones) {
  return status_word(attempt_piece(ctx, ctx.start, piece_in_transfer_buffer(ctx, ctx.length), result_flags, &zones));
}

int program_file(DeviceContext& ctx, std::span<std::uint8_t> result_flags, const std::filesystem::path& file,
                 const ZoneTable& zones) {
  if (ctx.file_index < 0 || ctx.file_index >= kZoneCount) return -1;
  std::fill(result_flags.begin(), result_flags.end(), std::uint8_t{0});

  FileReader reader;
  if (!reader.open(file)) return -1;

  const std::uint32_t first_page = ctx.start;
  if (const std::string problem = geometry_problem(ctx, first_page); !problem.empty()) {
    device_message(ctx, problem);
    return fail_file(ctx, result_flags, first_page);
  }
  const std::uint32_t first_block = first_page / pages_per_block(ctx);
  const std::uint32_t zone_blocks = zone_block_count(ctx, zones, first_page);
  // Only an erase refused for its numbers is "cannot open"; a link that fails
  // during the erase fails the file like any other transfer.
  if (first_block > kMaxEraseArgument || zone_blocks > kMaxEraseArgument) return -1;
  if (erase_range(ctx, first_block, zone_blocks) != 1) return fail_file(ctx, result_flags, first_page);

  std::fill(result_flags.begin(), result_flags.end(), std::uint8_t{1});
  std::array<std::uint8_t, kMaxChips> piece_flag_storage{};
  const std::span<std::uint8_t> piece_flags(piece_flag_storage.data(),
                                            std::clamp<std::size_t>(result_flags.size(), 1, kMaxChips));

  PiecePlacement placed = write_full_pieces(ctx, reader, first_page, piece_flags, zones);
  if (placed.result == Placement::written) {
    placed = write_last_piece(ctx, reader, placed.next_page, piece_flags, result_flags, zones);
  }
  switch (placed.result) {
    case Placement::written:
      break;
    case Placement::zone_used_up:
      return fail_zone_used_up(ctx, result_flags, placed.next_page);
    case Placement::transfer_failed:
      return fail_file(ctx, result_flags, placed.next_page);
  }
  send_percent(ctx, 100);
  end_file_at(ctx, placed.next_page);
  return 1;
}

namespace {

// Both service pages are built in a transfer buffer filled with 0xFF and go
// out, like every piece, followed by their CRC unit, which the device checks:
// `data_bytes` of page data at `page`.
PieceOutcome write_service_page(const DeviceContext& ctx, std::uint32_t page, std::uint32_t data_bytes) {
  if (mode(ctx) > kHighestTransferMode || std::uint64_t{data_bytes} + ctx_crc_unit(ctx) > wire::kTransferBufferSize) {
    return PieceOutcome::transfer_refused;
  }
  std::uint8_t flag = 0;
  return attempt_piece(ctx, page, append_crc_unit(ctx, ctx.transfer_buffer, data_bytes), {&flag, 1}, nullptr)
      .outcome;
}

// The answer of write_info_page and write_uid_page, and their `ok`.
int service_page_result(PieceOutcome outcome, std::uint8_t& ok) {
  ok = outcome == PieceOutcome::verified ? 1 : 0;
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
  return service_page_result(write_service_page(ctx, ctx.start, ctx.length), ok);
}

int write_uid_page(DeviceContext& ctx, std::uint8_t& ok) {
  std::memset(ctx.transfer_buffer, 0xFF, wire::kTransferBufferSize);
  std::memcpy(ctx.transfer_buffer, ctx.uid.data(), ctx.uid.size());
  return service_page_result(write_service_page(ctx, ctx.start, ctx.length), ok);
}

}  // namespace tarnbeck
