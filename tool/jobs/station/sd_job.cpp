// The SD/MMC job: after the boot prologue the card is opened when the
// operator asks for it, initialised, and each ticked file slot is written to
// its start address on the card.

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/paths.h"
#include "tool/device/device_events.h"
#include "tool/device/media_operations.h"
#include "tool/jobs/cards/card_info.h"
#include "tool/jobs/cards/card_library.h"
#include "tool/jobs/cards/card_open_skymedi.h"
#include "tool/jobs/station/job_run.h"
#include "tool/jobs/station/port_job.h"
#include "tool/jobs/engine/sd_engine.h"
#include "tool/config/file_slots.h"

namespace tarnbeck {

namespace {

using job_detail::JobRun;
using job_detail::kStepDone;
using job_detail::kStepFailed;

constexpr std::uint32_t kSdSectorSize = 512;
constexpr std::uint32_t kSdInitForKavix = 3;
constexpr std::uint32_t kSdInitForWriting = 0;

OpenCardSettings open_card_settings(const BoardSettings& board) {
  OpenCardSettings settings;
  settings.power_pin = board.power_pin;
  settings.power_off_level = board.power_off_level;
  settings.card_type = board.card_type;
  settings.cid_psn_model = board.cid_psn_model;
  return settings;
}

// The program's card library; a job set up without one sees a library that
// was never loaded.
const CardLibrary& card_library_of(const PortJob& job) {
  static const CardLibrary never_loaded;
  if (job.environment == nullptr || job.environment->card_library == nullptr) return never_loaded;
  return *job.environment->card_library;
}

// ": Kavix open card fail ! code 0x5000002: <the library's message>", on one
// line whatever the message holds.
std::string kavix_failure_line(const CardLibraryFailure& failure) {
  std::string line = ": Kavix open card fail !";
  if (failure.code) {
    char code[32];
    std::snprintf(code, sizeof code, *failure.code < 0 ? " code %d" : " code 0x%X", *failure.code);
    line += code;
    line += ':';
  }
  line += ' ';
  for (const char c : failure.message) line += c == '\r' || c == '\n' ? ' ' : c;
  return line;
}

int open_card(JobRun& run) {
  PortJob& job = run.job();
  DeviceContext& ctx = run.context();
  OpenCardSettings settings = open_card_settings(run.board());
  if (ReadCardControllerInfo(ctx, settings, job.card_info) != 0) return kStepFailed;
  switch (settings.card_type) {
    case kSkymediController:
      return OpenSkymediCard(ctx, platform::resolve_path(kSkymediFolder, run.program_directory()), job.card_info) == 0
                 ? kStepDone
                 : kStepFailed;
    case kKavixController:
      (void)sd_init(ctx, kSdInitForKavix);
      if (CardLibraryFailure failure;
          OpenKavixCard(card_library_of(job), job.request.port, ctx.device_path, &job.card_break_flag, &failure) !=
          1) {
        device_message(run.context(), "Kavix open card fail !");
        // The box says only that it failed; the log keeps the library's why.
        run.log(kavix_failure_line(failure));
        return kStepFailed;
      }
      return kStepDone;
    default:
      device_message(run.context(), "This type card not support online open card !");
      return kStepFailed;
  }
}

int write_files(JobRun& run) {
  PortJob& job = run.job();
  DeviceContext& ctx = run.context();
  const BoardSettings& board = run.board();
  const int slots = std::clamp(board.max_file_count, 0, kMaxFiles);
  for (int slot = 0; slot < slots; ++slot) {
    const auto index = static_cast<std::size_t>(slot);
    if (job.request.file_enabled[index] == 1) {
      const BoardFile& file = board.files[index];
      ctx.file_index = slot;
      ctx.start = static_cast<std::uint32_t>(file.start_addr);
      ctx.nand_option = static_cast<std::uint32_t>(file.nand_option);
      if (!job.request.file_path[index].empty()) {
        // 0 means the file is missing or its start is not sector-aligned
        // (the engine has said which): nothing was written, so the device
        // is not counted as programmed.
        if (sd_program_file(ctx, board.read_back_check != 0, job.request.file_path[index]) != 1) return kStepFailed;
        if (run.device_gone()) {
          run.log(": nand.bin disconnected!");
          return kStepFailed;
        }
        run.log(": SD program succeeded!");
        run.logf(": nand.bin Page from %d to %d.", board.files[0].start_addr, static_cast<std::int32_t>(ctx.end_page));
      }
    }
    run.progress(DP_RESET, 0);
    run.progress(DP_STAGE, slot + 1);
  }
  return kStepDone;
}

}  // namespace

int RunSdJob(PortJob& job) {
  JobRun run(job);
  if (run.boot_prologue(false) != kStepDone) return kStepFailed;
  DeviceContext& ctx = run.context();
  if (run.board().storage_media == 1) ctx.page_size = kSdSectorSize;
  const bool force_open = job.environment != nullptr && job.environment->force_open_card &&
                          job.environment->force_open_card();
  if (force_open && open_card(run) != kStepDone) return run.fail();
  if (run.check_file_choice() != kStepDone) return run.fail();
  if (sd_init(ctx, kSdInitForWriting) != 0) {
    device_message(run.context(), "API_SD_Init failed!");
    return run.fail();
  }
  if (write_files(run) != kStepDone) return run.fail();
  return run.common_end(false);
}

}  // namespace tarnbeck
