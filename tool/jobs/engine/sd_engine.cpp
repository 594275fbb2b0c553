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

// Sends the transfer buffer to the sectors from ctx.start; false when any
// request of the chain was refused or the status record could not be read.
// A refused address or length would otherwise leave the device writing the
// piece over the previous piece's sectors while the job counts it as done.
bool send_sectors(DeviceContext& ctx, std::uint32_t sectors, std::uint32_t& status) {
  const platform::DeviceHandle h = ctx.handle;
  return platform::device_write(h, ctx.transfer_buffer, ctx.length) && set_data_address(h, ctx.start) == 1 &&
         set_data_length(h, sectors) == 1 &&
         nand_ops(h, wire::nand_op_word(wire::NAND_OP_SD_WRITE, 0, ctx.nand_option)) == 1 &&
         read_status(ctx, status);
}

bool read_sectors_back(DeviceContext& ctx, std::uint32_t sectors) {
  const platform::DeviceHandle h = ctx.handle;
  return set_data_address(h, ctx.start) == 1 && set_data_length(h, sectors) == 1 && nand_ops(h, kSdReadWord) == 1 &&
         platform::device_read(h, ctx.readback_buffer, ctx.length);
}

std::size_t first_difference(const std::uint8_t* a, const std::uint8_t* b, std::size_t size) {
  return static_cast<std::size_t>(std::mismatch(a, a + size, b).first - a);
}

void send_percent(const DeviceContext& ctx, std::int32_t percent) {
  if (ctx.notify_window) ctx.notify_window->progress(DP_PERCENT, percent);
}

}  // namespace

int sd_write_piece(DeviceContext& ctx, bool read_back) {
  if (ctx.length > wire::kTransferBufferSize) {
    platform::print("\n Buffer size too long!");
    return -1;
  }
  const std::uint32_t sectors = ctx.length / ctx.page_size;
  std::uint32_t status = 0;
  if (!send_sectors(ctx, sectors, status)) return -1;
  if (!read_back) return static_cast<int>(status);

  if (!read_sectors_back(ctx, sectors)) return -1;
  if (std::memcmp(ctx.transfer_buffer, ctx.readback_buffer, ctx.length) == 0) return static_cast<int>(status);

  // One rewrite, then the second difference is final.
  if (!send_sectors(ctx, sectors, status)) return -1;
  if (!read_sectors_back(ctx, sectors)) return -1;
  const std::size_t at = first_difference(ctx.readback_buffer, ctx.transfer_buffer, ctx.length);
  if (at == ctx.length) return static_cast<int>(status);
  device_message(ctx, format("\n Check Error at addr==%zu   r=%x e=%x ", at, unsigned{ctx.readback_buffer[at]},
                               unsigned{ctx.transfer_buffer[at]}));
  return -1;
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
  ctx.start /= sector;

  const std::uint64_t size = reader.size();
  platform::print(format("\n Total size to send in byte is :%llu", static_cast<unsigned long long>(size)));
  platform::print(format("\n It will cause %llu times buffer transfer.",
                         static_cast<unsigned long long>(size / kSdPieceBytes + 1)));

  const std::uint64_t pieces = size / kSdPieceBytes;
  for (std::uint64_t i = 0; i < pieces; ++i) {
    send_percent(ctx, static_cast<std::int32_t>(100 * i / pieces));
    if (!reader.read_padded(ctx.transfer_buffer, kSdPieceBytes, 0)) return -1;
    ctx.length = kSdPieceBytes;
    if (sd_write_piece(ctx, read_back) != 0) return -1;
    ctx.start += kSdPieceBytes / sector;
  }
  if (const std::uint64_t rest = size % kSdPieceBytes; rest > 0) {
    const auto bytes = static_cast<std::uint32_t>((rest + sector - 1) / sector * sector);
    if (!reader.read_padded(ctx.transfer_buffer, bytes, 0)) return -1;
    ctx.length = bytes;
    if (sd_write_piece(ctx, read_back) != 0) return -1;
    ctx.start += bytes / sector;
  }
  send_percent(ctx, 100);
  ctx.end_page = ctx.start;
  return 1;
}

}  // namespace tarnbeck
