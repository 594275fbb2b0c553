#pragma once
// What the NAND and the SD/MMC job share: the running job's device context
// with its board snapshot, the boot prologue, the common
// end and the reporting helpers. Internal to the job's files.

#include <string_view>

#include "platform/clock.h"
#include "tool/config/board_settings.h"
#include "tool/config/zone_table.h"
#include "tool/jobs/station/port_job.h"

namespace tarnbeck::job_detail {

// Outcome of the boot prologue and of the steps that follow it.
inline constexpr int kStepDone = 0;
inline constexpr int kStepFailed = -1;

class JobRun {
 public:
  explicit JobRun(PortJob& job);

  PortJob& job() { return job_; }
  DeviceContext& context() { return context_; }
  const BoardSettings& board() const { return board_; }
  const ZoneTable& zones() const { return zones_; }
  // The station's clock (the host's when the job has no environment).
  const platform::Clock& clock() const;
  // The program directory (the executable's when the job has no environment).
  const std::filesystem::path& program_directory() const;

  void progress(int code, std::int32_t value);
  // One production-log line: the device's log prefix, then the text.
  void log(std::string_view text);
  void logf(const char* format, std::int32_t a, std::int32_t b = 0);

  // The window has seen the device leave its port.
  bool device_gone() const;

  // The job fails: closes the device handle (the next device on the port
  // gets a fresh one) and gives -1.
  int fail();

  // Boots the device into stage two with the board's hand-off record; the
  // NAND job also identifies its flash. kStepDone or kStepFailed.
  int boot_prologue(bool identify_nand);

  // Counts the device and saves the board, (NAND job) reports success,
  // resets the device, logs the reset, closes the handle and uses the
  // sequence number up; a board that could not be saved is then logged and
  // told about the device's port. Returns 0.
  int common_end(bool send_success);

  // The operator ticked none of slots 0-6, or gave none of them a path:
  // shows why and gives kStepFailed; else kStepDone.
  int check_file_choice();

  // Configuration steps of the device layer with this job's board.
  int configure_flash();
  int configure_flash_2k();

  void close_handle();

 private:
  // Counts the finished device in the board record and saves it; save_board's
  // result (0 without a board record).
  int count_device();
  void report_unsaved_count(int saved);

  PortJob& job_;
  BoardSettings board_;  // snapshot taken under the board lock at the start
  ZoneTable zones_;      // the board's NAND file zones
  DeviceContext& context_;  // the port's own record: the job works on it directly
};

}  // namespace tarnbeck::job_detail
