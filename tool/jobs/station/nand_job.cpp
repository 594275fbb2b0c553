// The NAND job: after the boot prologue, each ticked file of slots 0-6 goes
// into its zone of the flash; after nand.bin come the flash information and
// UID pages; the job ends by counting, resetting and closing.

#include <array>
#include <set>
#include <string_view>
#include <vector>

#include "tool/device/device_events.h"
#include "tool/device/media_operations.h"
#include "tool/device/requests.h"
#include "tool/jobs/station/job_run.h"
#include "tool/jobs/engine/nand_engine.h"
#include "tool/jobs/station/port_job.h"
#include "tool/jobs/engine/uid.h"

namespace tarnbeck {

namespace {

using job_detail::JobRun;
using job_detail::kStepDone;
using job_detail::kStepFailed;

// Slot names by slot number; they appear only in the log lines built by slot_line.
constexpr std::array<std::string_view, kNandFileSlots> kSlotNames = {
    "nand.bin", "loader.bin", "def_boot.bin", "img_boot.bin", "minios.bin", "res.bin", "vfat.bin"};
constexpr int kNandSlot = 0;
constexpr int kLoaderSlot = 1;
// Length put into the context before each information-page and UID-page write.
constexpr std::uint32_t kServicePageLength = 2048;

// Builds a log line with the slot's file name between two fixed texts; for example, slot 1 with ":
// Update " and " succeeded!" gives ": Update loader.bin succeeded!".
std::string slot_line(std::string_view before, int slot, std::string_view after) {
  std::string text(before);
  text += kSlotNames[static_cast<std::size_t>(slot)];
  text += after;
  return text;
}

// How a file step ended.
enum class FileStep { skipped, written, failed };

// The transfer mode of a file: nand.bin and loader.bin take the 6210's
// fixed mode 3; other files always their slot's mode.
bool choose_transfer_mode(JobRun& run, int slot) {
  DeviceContext& ctx = run.context();
  const BoardFile& file = run.board().files[static_cast<std::size_t>(slot)];
  if (slot != kNandSlot && slot != kLoaderSlot) {
    ctx.nand_option = static_cast<std::uint32_t>(file.nand_option);
    return true;
  }
  // For nand.bin and loader.bin the CPU type decides the mode. Type 0 forces mode 3, and types 1-4
  // take the slot's board mode. Any higher type is rejected with a message, so the file step
  // fails.
  if (ctx.cpu_type == 0) {
    ctx.nand_option = 3;
  } else if (ctx.cpu_type <= 4) {
    ctx.nand_option = static_cast<std::uint32_t>(file.nand_option);
  } else {
    device_message(run.context(), "cpu id version error!");
    return false;
  }
  return true;
}

// An unticked slot is skipped before any progress is sent. A ticked slot with an empty path is
// skipped only after the progress, file index, start page and transfer mode have been set on the
// context.
FileStep write_file(JobRun& run, int slot) {
  PortJob& job = run.job();
  DeviceContext& ctx = run.context();
  const auto index = static_cast<std::size_t>(slot);
  if (job.request.file_enabled[index] != 1) return FileStep::skipped;

  run.progress(DP_RESET, 0);
  run.progress(DP_STAGE, slot);
  const BoardFile& file = run.board().files[index];
  ctx.file_index = slot;
  ctx.start = static_cast<std::uint32_t>(file.start_addr);
  if (!choose_transfer_mode(run, slot)) return FileStep::failed;
  if (job.request.file_path[index].empty()) return FileStep::skipped;

  // With system_used 0, nand.bin first needs the 2 KiB flash configuration. The UID is made here,
  // so log lines from this point on carry the device's UID prefix.
  if (slot == kNandSlot && run.board().system_used == 0) {
    if (run.configure_flash_2k() == 0) {
      device_message(run.context(), "API init nand.bin error!");
      return FileStep::failed;
    }
    make_uid(ctx.uid, ctx.uid_text, run.clock());
  }

  // One verification byte per chip; program_file gets as many as chip_count, and only chip 0's
  // byte decides success below.
  std::array<std::uint8_t, kMaxChips> verified{};
  const int result = program_file(ctx, std::span(verified.data(), ctx.chip_count), job.request.file_path[index], run.zones());
  // The device's presence is checked before the result, so a device that left is reported as
  // disconnected rather than as an open or write failure.
  if (run.device_gone()) {
    reset_device(ctx);
    run.log(slot_line(": ", slot, " disconnected!"));
    return FileStep::failed;
  }
  if (result == -1) {
    run.log(slot_line(": Open ", slot, " failure!"));
    return FileStep::failed;
  }
  if (verified[0] != 1) {
    run.log(slot_line(": ", slot, " write Error!"));
    if (slot == kLoaderSlot) {
      // For loader.bin the failing page range is logged too, from the slot's start address to the
      // end page the device layer left in the context.
      run.logf(": ERROR:loader.bin Page from %d to %d.", file.start_addr, static_cast<std::int32_t>(ctx.end_page));
    }
    return FileStep::failed;
  }
  run.log(slot_line(": Update ", slot, " succeeded!"));
  run.logf(slot_line(": ", slot, " Page from %d to %d.").c_str(), file.start_addr,
           static_cast<std::int32_t>(ctx.end_page));
  return FileStep::written;
}

// A zone and a block overlap when their half-open page ranges intersect; a zone whose end is not
// past its start counts as empty. Example: block pages 128-191 (end 192) touch zone 0-256 but not
// zone 192-256.
bool block_touches_a_zone(const ZoneTable& zones, std::uint64_t first_page, std::uint64_t end_page) {
  for (int file = 0; file < zones.file_count; ++file) {
    const std::int64_t zone_start = zones.zone_start(file);
    const std::int64_t zone_end = zones.zone_end(file);
    if (zone_end > zone_start && static_cast<std::int64_t>(first_page) < zone_end &&
        static_cast<std::int64_t>(end_page) > zone_start)
      return true;
  }
  return false;
}

// Service pages are programmed over whatever a device brings from an earlier
// pass through the line; flash takes a page only once between erases. So the
// blocks that hold them are erased first, each once, but never a block that
// also belongs to a file's zone (nand.bin is already written there).
void erase_service_blocks(JobRun& run, const std::vector<std::int32_t>& pages) {
  DeviceContext& ctx = run.context();
  // Pages per block come from the hand-off record; with 0 no block number can be derived, so
  // nothing is erased.
  const std::uint32_t ppb = ctx.handoff.nand_pages_per_block;
  if (ppb == 0) return;
  // The set keeps each block once even when several service pages share it, and negative page
  // numbers are left out. Example: with 64 pages per block, pages 130 and 150 both map to block 2.
  std::set<std::uint32_t> blocks;
  for (const std::int32_t page : pages) {
    if (page >= 0) blocks.insert(static_cast<std::uint32_t>(page) / ppb);
  }
  for (const std::uint32_t block : blocks) {
    const std::uint64_t first = std::uint64_t{block} * ppb;
    if (block_touches_a_zone(run.zones(), first, first + ppb)) continue;
    // A block that will not erase shows when its page is written.
    (void)erase_range(ctx, block, 1);
  }
}

// The information pages (CPU types 1-4) and the UID page after nand.bin.
int write_service_pages(JobRun& run) {
  DeviceContext& ctx = run.context();
  const BoardSettings& board = run.board();
  // Status byte handed to the page writers; its value is not looked at here.
  std::uint8_t ok = 0;
  // Only CPU types 1-4 get the two information pages; every other type gets only the UID page, so
  // only that page's block is erased.
  const bool with_info_pages = ctx.cpu_type >= 1 && ctx.cpu_type <= 4;
  if (with_info_pages) {
    erase_service_blocks(run, {board.info_page_1, board.info_page_2, board.uid_page});
  } else {
    erase_service_blocks(run, {board.uid_page});
  }
  // A failure of any of the three page writes is logged as a UID error with the UID page number,
  // and the job fails.
  const auto uid_error = [&] {
    run.logf(": Write UID to page %d Error!", board.uid_page);
    return kStepFailed;
  };
  if (with_info_pages) {
    ctx.start = static_cast<std::uint32_t>(board.info_page_1);
    ctx.length = kServicePageLength;
    if (write_info_page(ctx, ok) != 1) return uid_error();
    run.logf(": Write nand ifo1 to page %d finished!", board.info_page_1);
    ctx.start = static_cast<std::uint32_t>(board.info_page_2);
    ctx.length = kServicePageLength;
    if (write_info_page(ctx, ok) != 1) return uid_error();
    run.logf(": Write nand info2 to page %d finished!", board.info_page_2);
  }
  // The UID page is a 2048-byte page too, whatever the context held before.
  ctx.start = static_cast<std::uint32_t>(board.uid_page);
  ctx.length = kServicePageLength;
  if (write_uid_page(ctx, ok) != 1) return uid_error();
  run.logf(": Write UID to page %d finished!", board.uid_page);
  return kStepDone;
}

// Runs after the nand.bin slot whether it was written or skipped. Service pages follow only a
// write with system_used 0, while the flash configuration for CPU types other than 0 is redone in
// both cases.
int after_nand_step(JobRun& run, FileStep step) {
  const BoardSettings& board = run.board();
  if (step == FileStep::written && board.system_used == 0 && write_service_pages(run) != kStepDone) {
    return kStepFailed;
  }
  if (board.system_used == 0 && run.context().cpu_type != 0 && run.configure_flash() == 0) {
    device_message(run.context(), "API init nand.bin error!");
    return kStepFailed;
  }
  return kStepDone;
}

// After the loader slot, CPU type 0 reconfigures the flash only when the identified page size is
// not 2048 bytes.
int after_loader_step(JobRun& run) {
  const DeviceContext& ctx = run.context();
  if (ctx.cpu_type == 0 && ctx.page_size != 2048 && run.configure_flash() == 0) {
    device_message(run.context(), "API init nand.bin error!");
    return kStepFailed;
  }
  return kStepDone;
}

// The flash is configured before the whole chip is erased. An erase that does not return 1 is
// simply not logged and does not fail the job.
int erase_before_writing(JobRun& run) {
  if (run.configure_flash() == 0) {
    device_message(run.context(), "Set flash real parameter error!");
    return kStepFailed;
  }
  if (erase_chip(run.context()) == 1) run.log(": erase nand!");
  return kStepDone;
}

// CPU types 2 and 3 must report CPU info 4 or 5. The progress row is then reset to stage 0 before
// the files.
int confirm_cpu_variant(JobRun& run) {
  const DeviceContext& ctx = run.context();
  if (ctx.cpu_type == 2 || ctx.cpu_type == 3) {
    const int code = get_cpu_info(ctx.handle);
    if (code != 4 && code != 5) {
      device_message(run.context(), "cpu id version error!");
      return kStepFailed;
    }
  }
  run.progress(DP_RESET, 0);
  run.progress(DP_STAGE, 0);
  return kStepDone;
}

// Slots go in order 0-6, and the follow-up steps of nand.bin and loader.bin run right after their
// own slot, before later files. The first failure stops the loop.
int write_files(JobRun& run) {
  for (int slot = 0; slot < kNandFileSlots; ++slot) {
    const FileStep step = write_file(run, slot);
    if (step == FileStep::failed) return kStepFailed;
    if (slot == kNandSlot && after_nand_step(run, step) != kStepDone) return kStepFailed;
    if (slot == kLoaderSlot && after_loader_step(run) != kStepDone) return kStepFailed;
  }
  return kStepDone;
}

}  // namespace

// Steps in order: boot with flash identification, file-choice check, optional erase, then the CPU
// variant check or the flash configuration depending on system_used, the files, an optional format
// and the common end. The boot prologue closes the handle itself on failure; later failures go
// through fail().
int RunNandJob(PortJob& job) {
  JobRun run(job);
  if (run.boot_prologue(true) != kStepDone) return kStepFailed;
  if (run.check_file_choice() != kStepDone) return run.fail();
  DeviceContext& ctx = run.context();
  if (ctx.erase_before != 0 && erase_before_writing(run) != kStepDone) return run.fail();
  if (run.board().system_used == 0 && confirm_cpu_variant(run) != kStepDone) return run.fail();
  if (run.board().system_used == 1) (void)run.configure_flash();
  if (write_files(run) != kStepDone) return run.fail();
  // The format's result is ignored, and the log line is written either way.
  if (ctx.format_after != 0) {
    (void)format_media(ctx);
    run.log(": erase nand!");
  }
  return run.common_end(true);
}

}  // namespace tarnbeck
