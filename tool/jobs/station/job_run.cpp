#include "tool/jobs/station/job_run.h"

#include <cstdio>
#include <string>

#include "tool/config/cpu_types.h"
#include "tool/config/descriptions.h"
#include "tool/config/flash_database.h"
#include "tool/device/boot.h"
#include "tool/device/configure.h"
#include "tool/device/discovery.h"
#include "tool/device/media_operations.h"
#include "tool/device/requests.h"

namespace tarnbeck {

namespace job_detail {

namespace {

BoardSettings board_snapshot(const JobEnvironment* environment) {
  if (environment == nullptr || environment->board == nullptr) return BoardSettings{};
  // Other jobs raise the production counter while we copy.
  return environment->board->snapshot();
}

// The description files of the device's CPU type into its hand-off record,
// for the configuration steps of the operator's CPU type 0.
DescriptionReader device_description_reader(const std::filesystem::path& program_dir) {
  return [&program_dir](DeviceContext& context) {
    read_descriptions(cpu_type_directory(program_dir, static_cast<int>(context.cpu_type)), context.cpu_type,
                      context.handoff, context.sdram_size);
  };
}

}  // namespace

const platform::Clock& JobRun::clock() const {
  const JobEnvironment* environment = job_.environment;
  return environment != nullptr && environment->clock != nullptr ? *environment->clock : platform::system_clock();
}

const std::filesystem::path& JobRun::program_directory() const {
  static const std::filesystem::path executable_directory = platform::program_directory();
  return job_.environment != nullptr ? job_.environment->program_directory : executable_directory;
}

JobRun::JobRun(PortJob& job)
    : job_(job), board_(board_snapshot(job.environment)), zones_(zone_table_from_board(board_)), context_(job.context) {
  context_.notify_window = &job_.events;
  context_.notify_index = static_cast<std::uint32_t>(job_.request.port);
  // The log prefix belongs to this device alone: empty until its UID is made.
  context_.uid_text.clear();
  context_.uid.fill(0);
}

void JobRun::progress(int code, std::int32_t value) { job_.events.progress(code, value); }

void JobRun::log(std::string_view text) {
  std::string line = context_.uid_text;
  line += text;
  job_.events.log_line(line);
}

void JobRun::logf(const char* format, std::int32_t a, std::int32_t b) {
  char text[128];
  std::snprintf(text, sizeof text, format, a, b);
  log(text);
}

bool JobRun::device_gone() const {
  return job_.port_state != nullptr && job_.port_state->load() == kPortStateGone;
}

void JobRun::close_handle() {
  // Leaves -1 behind: the port's record must not keep a number the system
  // may hand out again.
  close_device_handle(context_.handle);
}

int JobRun::fail() {
  close_handle();
  return kStepFailed;
}

// The operator's selected CPU type decides how the flash is configured; the
// dispatcher put it into the context (a board whose CpuType lies outside 0-5
// selects CPU type 0).
int JobRun::configure_flash() {
  return tarnbeck::configure_flash(context_, context_.cpu_type, device_description_reader(program_directory()));
}

int JobRun::configure_flash_2k() {
  return tarnbeck::configure_flash_2k(context_, context_.cpu_type, device_description_reader(program_directory()));
}

int JobRun::boot_prologue(bool identify_nand) {
  progress(DP_BOOT, 0);
  context_.chip_select[0] = 1;
  context_.handoff = board_.handoff_template;

  const int cpu_type = static_cast<int>(context_.cpu_type);
  BootSetup setup;
  setup.file_directory = cpu_type_directory(program_directory(), cpu_type);
  setup.stage_one_address = cpu_type_info(cpu_type).stage_one_address;
  setup.ddr_type = board_.ddr_type;
  if (job_.environment != nullptr) {
    setup.stage_one_settle_ms = job_.environment->stage_one_settle_ms;
    setup.stage_two_settle_ms = job_.environment->stage_two_settle_ms;
  }
  if (boot_device(context_, setup) == 0) {
    device_message(context_, "API_DwondLoad_FW faileed!");
    return fail();
  }
  if (context_.cpu_type == 0 && configure_defaults(context_) != 1) return fail();
  progress(DP_BOOT, 50);

  if (identify_nand) {
    FlashGeometry geometry;
    geometry.page_2k = context_.page_2k;
    const auto read_id = [this](std::uint16_t& flash_id, std::uint32_t& extended_id) {
      return read_flash_id(context_, &flash_id, &extended_id);
    };
    if (identify_flash(program_directory(), read_id, geometry) == 0) {
      device_message(context_, "Please check nand_cfg.h file!");
      return fail();
    }
    context_.page_size = geometry.page_size;
    context_.block_size = geometry.block_size;
    context_.oob_size = geometry.oob_size;
    context_.row_cycles = geometry.row_cycles;
    context_.total_blocks = geometry.total_blocks;
    context_.page_2k = geometry.page_2k;
  }
  if (context_.cpu_type == 0 && context_.page_2k == 0) (void)configure_defaults(context_);
  progress(DP_BOOT, 100);
  return kStepDone;
}

int JobRun::check_file_choice() {
  bool any_ticked = false;
  bool any_path = false;
  for (int i = 0; i < kNandFileSlots; ++i) {
    any_ticked = any_ticked || job_.request.file_enabled[static_cast<std::size_t>(i)] == 1;
    any_path = any_path || !job_.request.file_path[static_cast<std::size_t>(i)].empty();
  }
  if (!any_ticked) {
    device_message(context_, "USB 0::Please choose one file!");
    return kStepFailed;
  }
  if (!any_path) {
    device_message(context_, "USB 0::Make sure that you choose a file!");
    return kStepFailed;
  }
  return kStepDone;
}

int JobRun::count_device() {
  if (job_.environment == nullptr || job_.environment->board == nullptr) return 0;
  return job_.environment->board->count_and_save();
}

void JobRun::report_unsaved_count(int saved) {
  logf(": save board setting failed (%d), production counter not saved!", saved);
  const std::string text = "Save board setting " + board_.board_file +
                           " failed! The production counter in the board file is behind.";
  device_message(context_, text, "Warning", platform::Buttons::ok, platform::Icon::warning);
}

int JobRun::common_end(bool send_success) {
  const int saved = count_device();
  if (send_success) progress(DP_SUCCESS, 100);
  reset_device(context_);
  log(": system reset!");
  close_handle();
  // The device itself is programmed, so the job still succeeds; but a
  // counter that silently stops reaching the board file would hide how many
  // devices left the line. Told once the device is released, so only this
  // port waits for the answer.
  if (saved != 0) report_unsaved_count(saved);
  return 0;
}

}  // namespace job_detail

}  // namespace tarnbeck
