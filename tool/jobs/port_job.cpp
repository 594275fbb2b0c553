/*
 * Runs the shared steps of a port job and sets up, starts and reports each port's job.
 * prepare_port_job refills the port's record for a new device, and open_port_device opens it.
 * PortJobThread runs RunPortJob, which picks the NAND or SD/MMC job from the board's storage
 * medium read under the board lock, then reports the end to the window. Inside a job, JobRun works
 * on its own copy of the port's context and a snapshot of the board settings. It offers booting
 * (boot_prologue), flash configuration, file-choice checks, logging prefixed by the device's UID,
 * and the common ending that counts the device and resets it.
 */
#include "tool/jobs/port_job.h"

#include <cstdio>

#include "platform/message_box.h"
#include "tool/config/cpu_types.h"
#include "tool/config/descriptions.h"
#include "tool/config/flash_database.h"
#include "tool/device/boot.h"
#include "tool/device/configure.h"
#include "tool/device/discovery.h"
#include "tool/device/media_operations.h"
#include "tool/device/requests.h"
#include "tool/jobs/job_run.h"
#include "tool/jobs/production_log.h"
#include "tool/jobs/readback.h"
#include "wire/ports.h"

namespace tarnbeck {

namespace job_detail {

namespace {

// Without an environment or board the job runs on default-constructed settings.
BoardSettings board_snapshot(const JobEnvironment* environment) {
  if (environment == nullptr || environment->board == nullptr) return BoardSettings{};
  // Other jobs raise the production counter under this lock while we copy.
  auto lock = lock_board_settings();
  return *environment->board;
}

// The description files of the device's CPU type into its hand-off record,
// for the configuration steps of the operator's CPU type 0.
void read_device_descriptions(DeviceContext& context) {
  read_descriptions(cpu_type_directory(static_cast<int>(context.cpu_type)), context.cpu_type, context.handoff,
                    context.sdram_size);
}

}  // namespace

// The zone table is built from the snapshot, so a change to the board during the job does not
// reach it.
JobRun::JobRun(PortJob& job)
    : job_(job), board_(board_snapshot(job.environment)), zones_(zone_table_from_board(board_)) {
  // The port's own record keeps port_index, while the run's copy below reports to the notify_port
  // row.
  job_.context.notify_index = static_cast<std::uint32_t>(job_.port_index);
  context_ = job_.context;
  context_.notify_window = job_.window;
  context_.notify_index = static_cast<std::uint32_t>(job_.notify_port);
  // The log prefix belongs to this device alone: empty until its UID is made.
  context_.uid_text.clear();
  context_.uid.fill(0);
}

// Without a window, progress is dropped silently.
void JobRun::progress(int code, std::int32_t value) {
  if (context_.notify_window != nullptr) {
    context_.notify_window->device_progress(static_cast<int>(context_.notify_index), code, value);
  }
}

// Lines logged before the UID is made carry no device prefix, because uid_text was cleared in the
// constructor.
void JobRun::log(std::string_view text) {
  std::string line = context_.uid_text;
  line += text;
  append_log(line);
}

// The format must take two 32-bit integers; snprintf cuts output longer than 127 characters.
void JobRun::logf(const char* format, std::int32_t a, std::int32_t b) {
  char text[128];
  std::snprintf(text, sizeof text, format, a, b);
  log(text);
}

// With no port state to watch, the device is never treated as gone.
bool JobRun::device_gone() const {
  return job_.port_state != nullptr && job_.port_state->load() == kPortStateGone;
}

void JobRun::close_handle() {
  close_device_handle(context_.handle);
  // The port's record must not keep a number the system may hand out again.
  job_.context.handle = -1;
}

// Lets a failing step end with a single return that also releases the handle.
int JobRun::fail() {
  close_handle();
  return kStepFailed;
}

// The operator's selected CPU type decides how the flash is configured; the
// dispatcher put it into the context (a board whose CpuType lies outside 0-5
// selects CPU type 0).
int JobRun::configure_flash() {
  return tarnbeck::configure_flash(context_, context_.cpu_type, read_device_descriptions);
}

// Same as configure_flash, for the 2K-page configuration.
int JobRun::configure_flash_2k() {
  return tarnbeck::configure_flash_2k(context_, context_.cpu_type, read_device_descriptions);
}

// Progress goes 0, then 50 after boot, then 100; the order is select chip 0, load the hand-off
// template, boot, configure defaults (CPU type 0), then optionally identify the flash.
int JobRun::boot_prologue(bool identify_nand) {
  progress(DP_BOOT, 0);
  context_.chip_select[0] = 1;
  // The hand-off record starts from the board template on every run, so values written by
  // description reading start fresh.
  context_.handoff = board_.handoff_template;

  const int cpu_type = static_cast<int>(context_.cpu_type);
  BootSetup setup;
  setup.file_directory = cpu_type_directory(cpu_type);
  setup.stage_one_address = cpu_type_info(cpu_type).stage_one_address;
  setup.ddr_type = board_.ddr_type;
  // Without an environment, the pauses keep BootSetup's own defaults.
  if (job_.environment != nullptr) {
    setup.stage_one_settle_ms = job_.environment->stage_one_settle_ms;
    setup.stage_two_settle_ms = job_.environment->stage_two_settle_ms;
  }
  // boot_device reports failure with 0.
  if (boot_device(context_, setup) == 0) {
    platform::message_box("API_DwondLoad_FW faileed!");
    return fail();
  }
  if (context_.cpu_type == 0 && configure_defaults(context_) != 1) return fail();
  progress(DP_BOOT, 50);

  if (identify_nand) {
    FlashGeometry geometry;
    // The current page_2k goes into the identification, and its result replaces it below together
    // with the rest of the geometry.
    geometry.page_2k = context_.page_2k;
    const auto read_id = [this](std::uint16_t& flash_id, std::uint32_t& extended_id) {
      return read_flash_id(context_, &flash_id, &extended_id);
    };
    if (identify_flash(read_id, geometry) == 0) {
      platform::message_box("Please check nand_cfg.h file!");
      return fail();
    }
    context_.page_size = geometry.page_size;
    context_.block_size = geometry.block_size;
    context_.oob_size = geometry.oob_size;
    context_.row_cycles = geometry.row_cycles;
    context_.total_blocks = geometry.total_blocks;
    context_.page_2k = geometry.page_2k;
  }
  // A second defaults pass for CPU type 0 on small-page flash; its result is not checked.
  if (context_.cpu_type == 0 && context_.page_2k == 0) (void)configure_defaults(context_);
  progress(DP_BOOT, 100);
  return kStepDone;
}

// Scans only the seven NAND slots. The two checks are independent: one slot ticked and another
// holding a path passes.
int JobRun::check_file_choice() {
  bool any_ticked = false;
  bool any_path = false;
  for (int i = 0; i < kNandFileSlots; ++i) {
    any_ticked = any_ticked || job_.file_enabled[static_cast<std::size_t>(i)] == 1;
    any_path = any_path || !job_.file_path[static_cast<std::size_t>(i)].empty();
  }
  if (!any_ticked) {
    platform::message_box("USB 0::Please choose one file!");
    return kStepFailed;
  }
  if (!any_path) {
    platform::message_box("USB 0::Make sure that you choose a file!");
    return kStepFailed;
  }
  return kStepDone;
}

// Always returns 0. The sequence state in the port's record is cleared, so RunPortJob's failure
// marking (cid_state 2) does not apply to a finished device.
int JobRun::common_end(bool send_success) {
  if (job_.environment != nullptr && job_.environment->board != nullptr) {
    count_device_and_save(*job_.environment->board);
  }
  if (send_success) progress(DP_SUCCESS, 100);
  reset_device(context_);
  log(": system reset!");
  close_handle();
  job_.context.cid_state = 0;
  job_.context.cid_number = 0;
  return 0;
}

}  // namespace job_detail

// Created on first call and kept for the whole run, one record per port.
std::array<PortJob, wire::kPortCount>& port_jobs() {
  static std::array<PortJob, wire::kPortCount> jobs;
  return jobs;
}

void prepare_port_job(PortJob& job, int port, const PortJobSetup& setup, ProgressSink* window,
                      const std::atomic<std::int32_t>* port_state, const JobEnvironment* environment) {
  job.file_path = setup.file_path;
  job.file_enabled = setup.file_enabled;

  DeviceContext& context = job.context;
  // Wipes everything left from the previous device before the fields below are set.
  context = DeviceContext{};
  context.format_after = setup.format_after ? 1 : 0;
  context.erase_before = setup.erase_before ? 1 : 0;
  // The chip-select bytes are cleared and the buffers attached again, because the context was just
  // replaced by a default one.
  job.buffers.chip_select.fill(0);
  job.buffers.attach(context);
  context.nand_option = 3;
  context.handle = -1;
  context.device_number = 0;
  context.device_path = setup.device_path;
  context.cpu_type = setup.cpu_type;
  context.compare = compare_readback;
  context.cid_state = 1;
  context.cid_number = setup.cid_number;

  job.window = window;
  job.port_index = port;
  job.notify_port = port;
  job.port_state = port_state;
  job.environment = environment;
  job.card_info.fill(0);
  job.card_break_flag = 0;
}

bool open_port_device(PortJob& job) {
  job.context.handle = open_device_path(job.context.device_path);
  return job.context.handle != -1;
}

// With no board, storage medium 0 selects the NAND job. Only -1 counts as failure; any other
// result is reported as 0.
int RunPortJob(PortJob& job) {
  const BoardSettings* board = job.environment != nullptr ? job.environment->board : nullptr;
  std::int32_t storage_media = 0;
  if (board != nullptr) {
    auto lock = lock_board_settings();
    storage_media = board->storage_media;
  }
  const int result = storage_media == 0 ? RunNandJob(job) : RunSdJob(job);
  if (result == -1) {
    job.context.cid_state = 2;
    return -1;
  }
  return 0;
}

// DP_RESET is always sent before the final success or failure code.
int PortJobThread(PortJob& job) {
  const int result = RunPortJob(job);
  if (job.window != nullptr) {
    job.window->device_progress(job.notify_port, DP_RESET, 0);
    job.window->device_progress(job.notify_port, result == 0 ? DP_SUCCESS : DP_FAILURE, 0);
  }
  return result;
}

}  // namespace tarnbeck
