/*
 * Runs the two-stage boot over the device link. boot_device reads the boot ROM's answer and
 * downloads both stages unless stage two already answers, then sends the hand-off record. Each
 * stage download follows one order: resolve the file, size it, read it whole into the transfer
 * buffer, patch hand-off bytes into it, set the data address, write it, then start it. CPU-info
 * exchanges between the steps have their answers dropped. Every failure in a stage download shows
 * a message and returns -1.
 */
#include "tool/device/boot.h"

#include <cstdio>
#include <memory>
#include <string_view>

#include "platform/clock.h"
#include "platform/stdio_file.h"
#include "platform/paths.h"
#include "tool/device/configure.h"
#include "tool/device/cpu_answer.h"
#include "tool/device/requests.h"
#include "wire/handoff_record.h"
#include "wire/requests.h"

namespace tarnbeck {

namespace {

// Deleter for File, so the stream is closed on every return path, including the early failures.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

template <typename... Args>
std::string format_text(const char* format, Args... args) {
  // snprintf cuts the text at 1023 characters plus the terminator, so a very long path is
  // shortened rather than overrunning the array.
  char text[1024];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

void show_file_message(const DeviceContext& context, const char* format, const std::filesystem::path& file) {
  device_message(context, format_text(format, file.string().c_str()));
}

std::filesystem::path stage_file_path(const BootSetup& setup, std::string_view name) {
  return platform::resolve_path(name, setup.file_directory);
}

// Size of an open file, or -1 when it cannot be told.
long file_size(std::FILE* file) {
  if (std::fseek(file, 0, SEEK_END) != 0) return -1;
  const long size = std::ftell(file);
  // Seeks back to the start so the following fread reads from byte 0. A failed seek reports -1,
  // the same as an unopenable file.
  if (std::fseek(file, 0, SEEK_SET) != 0) return -1;
  return size;
}

bool read_whole_file(std::FILE* file, std::uint8_t* buffer, std::size_t size) {
  // A short read counts as a failure.
  return std::fread(buffer, 1, size, file) == size;
}

void ask_cpu_info_ignoring_answer(platform::DeviceHandle handle) {
  CpuAnswer ignored;
  // Both the answer and read_cpu_answer's own result are dropped.
  read_cpu_answer(handle, ignored);
}

int download_stage_one(DeviceContext& context, const BootSetup& setup) {
  // The stage-one name depends on the DDR type. For example, ddr_type 2 gives fw_ddr2.bin under
  // file_directory.
  const std::filesystem::path path = stage_file_path(setup, stage_one_file_name(setup.ddr_type));
  File file(platform::open_file(path, "rb"));
  // A file that failed to open and a file whose size cannot be told both take the "Can not open"
  // path.
  const long size = file ? file_size(file.get()) : -1;
  if (size < 0) {
    show_file_message(context, "File %s Can not open ", path);
    return -1;
  }
  // The limit is kMaxStageOneSize, 0x4000 bytes, so a file of exactly 16384 bytes passes.
  if (size > static_cast<long>(kMaxStageOneSize)) {
    device_message(context, "Cache file fw.bin is too large!");
    return -1;
  }
  // boot_flag is cleared in the context's hand-off record before the image is patched from that
  // record.
  context.handoff.boot_flag = 0;
  // The text names 0x80002000 whatever address the CPU type uses.
  platform::print("\n Download stage one program and execute at 0x80002000: ");
  if (!read_whole_file(file.get(), context.transfer_buffer, static_cast<std::size_t>(size))) {
    show_file_message(context, "File %s Can not open ", path);
    return -1;
  }
  patch_stage_image(context.transfer_buffer, static_cast<std::size_t>(size), context.handoff);
  ask_cpu_info_ignoring_answer(context.handle);
  // The data address is set before the write, so the image lands at stage_one_address, the same
  // address prog_start1 starts.
  if (set_data_address(context.handle, setup.stage_one_address) != 1) {
    device_message(context, "QV6210_USB_SET_DATA_ADDRESS fw.bin failed");
    return -1;
  }
  // An image that did not arrive whole is never started.
  if (!platform::device_write(context.handle, context.transfer_buffer, static_cast<std::size_t>(size)) ||
      prog_start1(context.handle, setup.stage_one_address) != 1) {
    device_message(context, "QV6210_USB_PROG_START1 fw.bin failed");
    return -1;
  }
  // Gives stage one its settle time, then exchanges CPU info once more before reporting Pass.
  platform::sleep_ms(setup.stage_one_settle_ms);
  ask_cpu_info_ignoring_answer(context.handle);
  file.reset();
  platform::print("Pass");
  return 1;
}

int download_stage_two(DeviceContext& context, const BootSetup& setup) {
  const std::filesystem::path path = stage_file_path(setup, kStageTwoFileName);
  File file(platform::open_file(path, "rb"));
  const long size = file ? file_size(file.get()) : -1;
  if (size < 0) {
    show_file_message(context, "File %s Can not open ", path);
    return -1;
  }
  // Stage two is read whole into the transfer buffer; a larger file would
  // overrun it.
  if (size > static_cast<long>(wire::kTransferBufferSize)) {
    show_file_message(context, "File %s is larger than the 2 MiB transfer buffer!", path);
    return -1;
  }
  // For example, sdram_size 0x01000000 gives 0x7FC00000 + 0x01000000 = 0x80C00000.
  const std::uint32_t address = stage_two_address(context);
  platform::print(format_text("\n Download stage two program and execute at 0x%8x: ", address));
  if (!read_whole_file(file.get(), context.transfer_buffer, static_cast<std::size_t>(size))) {
    show_file_message(context, "File %s Can not open ", path);
    return -1;
  }
  patch_stage_image(context.transfer_buffer, static_cast<std::size_t>(size), context.handoff);
  if (set_data_address(context.handle, address) != 1) {
    show_file_message(context, "File %s START_ADDR failed ", path);
    return -1;
  }
  // The write result is kept instead of returning at once, so the CPU-info exchange and the cache
  // flush still run before the combined check.
  const bool image_sent =
      platform::device_write(context.handle, context.transfer_buffer, static_cast<std::size_t>(size));
  ask_cpu_info_ignoring_answer(context.handle);
  // Stage two is only started from caches that were written back.
  const bool flushed = flush_caches(context.handle) == 1;
  // prog_start2 is sent only when both the write and the flush succeeded.
  if (!image_sent || !flushed || prog_start2(context.handle, address) != 1) {
    show_file_message(context, "File %s download  failed ", path);
    return -1;
  }
  ask_cpu_info_ignoring_answer(context.handle);
  file.reset();
  platform::print("Pass");
  return 1;
}

}  // namespace

// Any DDR type other than 1 to 3, including 0 and negative values, gives fw.bin.
std::string stage_one_file_name(int ddr_type) {
  switch (ddr_type) {
    case 1:
      return "fw_ddr1.bin";
    case 2:
      return "fw_ddr2.bin";
    case 3:
      return "fw_mddr.bin";
    default:
      return "fw.bin";
  }
}

std::uint32_t stage_two_address(const DeviceContext& context) {
  return kStageTwoBase + static_cast<std::uint32_t>(context.sdram_size);
}

void patch_stage_image(std::uint8_t* image, std::size_t image_length, const wire::HandOffConfig& record) {
  const wire::HandOffBytes bytes = wire::encode_handoff(record);
  // Stops at kHandOffPatchLength bytes or at the image's end, whichever comes first. An image
  // shorter than kStageImagePatchOffset is not patched at all.
  for (std::size_t i = 0; i < wire::kHandOffPatchLength && wire::kStageImagePatchOffset + i < image_length; ++i) {
    image[wire::kStageImagePatchOffset + i] = bytes[wire::kHandOffPatchSource + i];
  }
}

int download_stages(DeviceContext& context, const BootSetup& setup) {
  // Without a transfer buffer nothing is downloaded and no message is shown.
  if (context.transfer_buffer == nullptr) return -1;
  if (download_stage_one(context, setup) != 1) return -1;
  return download_stage_two(context, setup);
}

int boot_device(DeviceContext& context, const BootSetup& setup) {
  if (context.cpu_type == 0) {
    // The 6210 boots blind: no identification, no pause, no configuration.
    if (context.handle < 0) return 0;
    return download_stages(context, setup) == 1 ? 1 : 0;
  }
  // CPU types other than 0 start from the fixed 16 MiB SDRAM size, so stage two goes to
  // 0x80C00000.
  context.sdram_size = kBootSdramSize;
  CpuAnswer answer;
  if (read_cpu_answer(context.handle, answer) < 0) {
    device_message(context, "读取CPU型号失败");
    return 0;
  }
  const int code = decode_boot_answer(answer_text(answer), context.handoff.cpu_id);
  // Codes 5 to 8 are the stage-two answers, so a running stage two skips the downloads. Codes 1 to
  // 4 and an unknown answer (0, cpu_id unchanged) download both stages.
  const bool stage_two_running = code >= 5;
  if (!stage_two_running && download_stages(context, setup) != 1) {
    device_message(context, "API_BootReg::Boot fail");
    return 0;
  }
  // The pause is taken even when the downloads were skipped.
  platform::sleep_ms(setup.stage_two_settle_ms);
  // cpu_type is nonzero on this path, so this check always validates the record.
  return send_handoff(context, HandoffCheck::unless_cpu_type_0);
}

}  // namespace tarnbeck
