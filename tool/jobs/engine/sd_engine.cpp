#include "tool/jobs/engine/sd_engine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/device_link.h"
#include "tool/device/device_events.h"
#include "tool/device/requests.h"
#include "tool/jobs/engine/file_reader.h"
#include "tool/device/progress.h"
#include "wire/nand_word.h"
#include "wire/requests.h"

namespace tarnbeck {
namespace {

constexpr std::uint32_t kSdReadWord = wire::nand_op_word(wire::NAND_OP_SD_READ, 0, wire::kReadPageDataOnly);  // 0x200D

std::string format(const char* pattern, auto... values) {
  char text[512];
  std::snprintf(text, sizeof text, pattern, values...);
  return text;
}

// The sectors a write covers: where they start, how many bytes and how many
// sectors those are.
struct SectorSpan {
  std::uint32_t first_sector;
  std::uint32_t bytes;
  std::uint32_t sectors;
};

// Sends the first span.bytes of the transfer buffer to the span's sectors;
// false when any request of the chain was refused or the status record could
// not be read. A refused address or length would otherwise leave the device
// writing the piece over the previous piece's sectors while the job counts it
// as done.
bool send_sectors(const DeviceContext& ctx, const SectorSpan& span, std::uint32_t& status) {
  const platform::DeviceHandle h = ctx.handle;
  return platform::device_write(h, ctx.transfer_buffer, span.bytes) && set_data_address(h, span.first_sector) == 1 &&
         set_data_length(h, span.sectors) == 1 &&
         nand_ops(h, wire::nand_op_word(wire::NAND_OP_SD_WRITE, 0, ctx.nand_option)) == 1 &&
         read_status(ctx, status);
}

bool read_sectors_back(const DeviceContext& ctx, const SectorSpan& span) {
  const platform::DeviceHandle h = ctx.handle;
  return set_data_address(h, span.first_sector) == 1 && set_data_length(h, span.sectors) == 1 &&
         nand_ops(h, kSdReadWord) == 1 && platform::device_read(h, ctx.readback_buffer, span.bytes);
}

std::size_t first_difference(const std::uint8_t* a, const std::uint8_t* b, std::size_t size) {
  return static_cast<std::size_t>(std::mismatch(a, a + size, b).first - a);
}

// The span was sent and, when asked, read back equal: what the status says.
SectorWrite sent(std::uint32_t status) {
  return {status == 0 ? SectorWriteOutcome::written : SectorWriteOutcome::refused_by_device, status};
}

SectorWrite failed(SectorWriteOutcome outcome, std::uint32_t status = 0) { return {outcome, status}; }

// One rewrite after a difference, then the second difference is final.
SectorWrite rewrite_and_verify(DeviceContext& ctx, const SectorSpan& span) {
  std::uint32_t status = 0;
  if (!send_sectors(ctx, span, status)) return failed(SectorWriteOutcome::device_call_failed);
  if (!read_sectors_back(ctx, span)) return failed(SectorWriteOutcome::device_call_failed, status);
  const std::size_t at = first_difference(ctx.readback_buffer, ctx.transfer_buffer, span.bytes);
  if (at == span.bytes) return sent(status);
  device_message(ctx, format("\n Check Error at addr==%zu   r=%x e=%x ", at, unsigned{ctx.readback_buffer[at]},
                             unsigned{ctx.transfer_buffer[at]}));
  return failed(SectorWriteOutcome::verify_failed, status);
}

void send_percent(const DeviceContext& ctx, std::int32_t percent) {
  if (ctx.notify_window) ctx.notify_window->progress(DP_PERCENT, percent);
}

// Where the pieces of a file got to: the sector after the last piece sent,
// or the sector of the piece that failed.
struct [[nodiscard]] PiecesSent {
  bool all_sent;
  std::uint32_t next_sector;
};

// Sends the file from `first_sector` on in 512 KiB pieces and a last piece
// of whole sectors for the rest.
PiecesSent send_file_pieces(DeviceContext& ctx, FileReader& reader, std::uint32_t first_sector, bool read_back) {
  const std::uint32_t sector_bytes = ctx.page_size;
  const std::uint64_t size = reader.size();
  const std::uint64_t pieces = size / kSdPieceBytes;
  std::uint32_t sector = first_sector;
  const auto send_piece = [&](std::uint32_t bytes) {
    if (!reader.read_padded(ctx.transfer_buffer, bytes, 0)) return false;
    if (write_sectors(ctx, sector, bytes, read_back).outcome != SectorWriteOutcome::written) return false;
    sector += bytes / sector_bytes;
    return true;
  };
  for (std::uint64_t i = 0; i < pieces; ++i) {
    send_percent(ctx, static_cast<std::int32_t>(100 * i / pieces));
    if (!send_piece(kSdPieceBytes)) return {false, sector};
  }
  if (const std::uint64_t rest = size % kSdPieceBytes; rest > 0) {
    const auto bytes = static_cast<std::uint32_t>((rest + sector_bytes - 1) / sector_bytes * sector_bytes);
    if (!send_piece(bytes)) return {false, sector};
  }
  return {true, sector};
}

}  // namespace

SectorWrite write_sectors(DeviceContext& ctx, std::uint32_t first_sector, std::uint32_t length, bool read_back) {
  if (length > wire::kTransferBufferSize) {
    platform::print("\n Buffer size too long!");
    return failed(SectorWriteOutcome::too_long);
  }
  if (ctx.page_size == 0) return failed(SectorWriteOutcome::no_sector_size);
  const SectorSpan span{first_sector, length, length / ctx.page_size};
  std::uint32_t status = 0;
  if (!send_sectors(ctx, span, status)) return failed(SectorWriteOutcome::device_call_failed);
  if (!read_back) return sent(status);

  if (!read_sectors_back(ctx, span)) return failed(SectorWriteOutcome::device_call_failed, status);
  if (std::memcmp(ctx.transfer_buffer, ctx.readback_buffer, length) == 0) return sent(status);
  return rewrite_and_verify(ctx, span);
}

int sd_write_result(const SectorWrite& write) {
  switch (write.outcome) {
    case SectorWriteOutcome::written:
    case SectorWriteOutcome::refused_by_device:
      return static_cast<int>(write.status);
    case SectorWriteOutcome::too_long:
    case SectorWriteOutcome::no_sector_size:
    case SectorWriteOutcome::device_call_failed:
    case SectorWriteOutcome::verify_failed:
      break;
  }
  return -1;
}

int sd_write_piece(DeviceContext& ctx, bool read_back) {
  return sd_write_result(write_sectors(ctx, ctx.start, ctx.length, read_back));
}

int sd_program_file(DeviceContext& ctx, bool read_back, const std::filesystem::path& file) {
  FileReader reader;
  if (!reader.open(file)) {
    device_message(ctx, format("Program file:%s  not exit", file.string().c_str()));
    return 0;
  }
  platform::print(format("\n Programing No.%d device...", int{ctx.device_number}));
  const std::uint32_t sector = ctx.page_size;
  // A sector size that does not divide the piece would misplace every piece
  // after the first, so it counts as misaligned as well.
  if (sector == 0 || ctx.start % sector != 0 || kSdPieceBytes % sector != 0) {
    device_message(ctx, "\n Can not page/sector aligned!");
    return 0;
  }

  const std::uint64_t size = reader.size();
  platform::print(format("\n Total size to send in byte is :%llu", static_cast<unsigned long long>(size)));
  platform::print(format("\n It will cause %llu times buffer transfer.",
                         static_cast<unsigned long long>(size / kSdPieceBytes + 1)));

  const PiecesSent pieces = send_file_pieces(ctx, reader, ctx.start / sector, read_back);
  ctx.start = pieces.next_sector;
  if (!pieces.all_sent) return -1;
  send_percent(ctx, 100);
  ctx.end_page = ctx.start;
  return 1;
}

}  // namespace tarnbeck
