#pragma once
// The per-device programming job: one device found on one of the eight
// ports is booted into stage two and gets the operator's image files written
// into its NAND flash or SD/MMC card, reporting to its row of the progress
// list and to the production log. Each port owns one PortJob for the whole
// run (the job runner keeps the eight); the dispatcher's request refills it
// for every device and PortJobThread runs on a thread of its own.

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/clock.h"
#include "platform/paths.h"
#include "tool/config/board_record.h"
#include "tool/config/board_settings.h"
#include "tool/device/device_context.h"
#include "tool/jobs/cards/card_info.h"
#include "tool/jobs/station/job_request.h"
#include "tool/device/device_events.h"
#include "tool/device/progress.h"
#include "wire/ports.h"

namespace tarnbeck {

// The NAND job writes the first seven slots, known by these names.
inline constexpr int kNandFileSlots = 7;

// Port state as the window's port status table keeps it: 0 means the device
// has gone away from the port.
inline constexpr std::int32_t kPortStateGone = 0;

// What all jobs share, set up by the window before the first job starts and
// only read by the jobs (the board record counts finished devices under its
// own lock).
class CardLibrary;
class ProductionLog;

struct JobEnvironment {
  BoardRecord* board = nullptr;
  // The program's card library (loaded, when at all, before jobs start).
  const CardLibrary* card_library = nullptr;
  // The production log the jobs' lines go to (none: the lines are dropped).
  ProductionLog* log = nullptr;
  // The check box "烧录前强制开卡", read when the SD job decides to open the card.
  std::function<bool()> force_open_card;
  // The program directory: the CPU types' folders, the flash database and the
  // card-opening files lie under it.
  std::filesystem::path program_directory = platform::program_directory();
  // The station's clock: it dates the NAND UID.
  const platform::Clock* clock = &platform::system_clock();
  // The pauses the device needs after starting each stage program.
  unsigned stage_one_settle_ms = 100;
  unsigned stage_two_settle_ms = 500;
};

struct PortJob {
  // What the dispatcher asked for the device now on the port.
  JobRequest request;
  // The record the device layer works on; its handle and sequence
  // fields are the port's only copies.
  DeviceContext context;
  // Transfer, read-back and status areas, chip-select bytes: made when the
  // port takes up its first device.
  std::unique_ptr<DeviceBuffers> buffers;
  // The front end the port's events go to, and those events, bound to the
  // port when the job starts.
  ProgressSink* window = nullptr;
  PortEvents events;
  // The port's entry `state` of the window's port status table.
  const std::atomic<std::int32_t>* port_state = nullptr;
  const JobEnvironment* environment = nullptr;
  // The card information of this port's card opening (one block per port, so
  // cards opened at the same time on several ports keep theirs apart).
  CardInfoBlock card_info{};
  // The break flag handed to the card library; nothing sets it today.
  std::uint8_t card_break_flag = 0;

  PortJob() = default;
  PortJob(const PortJob&) = delete;
  PortJob& operator=(const PortJob&) = delete;

  // The sequence-number fields of the context. The window thread reads and
  // writes them while other ports' jobs end, so every access goes through
  // these under the record's lock.
  SequenceFields sequence() const;
  void set_sequence(SequenceFields fields);
  // After the job returned: a successful job has used its number up, a
  // failed one frees it for the next device on any port (cid_state 2).
  void settle_sequence(int result);

 private:
  friend void prepare_port_job(PortJob& job, platform::DeviceHandle handle);
  mutable std::mutex sequence_mutex_;
};

// Refills the record for a new device the way the dispatcher does, from its
// request: format_after, erase_before, one chip, mode 3, device number 0,
// the device path, the CPU type, the buffers, the read-back comparison; the
// device's `handle` (already opened) and the sequence number stay the
// port's, the latter marked in use (cid_state 1).
void prepare_port_job(PortJob& job, platform::DeviceHandle handle);

// Opens the request's device (six attempts); true when the handle is valid.
bool open_port_device(PortJob& job);

// The thread procedure: RunPortJob, then DP_RESET and DP_SUCCESS (result 0)
// or DP_FAILURE. Returns the result, the thread's exit code.
int PortJobThread(PortJob& job);

// The NAND job when the board's storage medium is 0, else the SD/MMC job. 0
// or -1; the runner frees the sequence number of a failed job.
int RunPortJob(PortJob& job);

// 0 done, -1 failed. They work on the job's context.
int RunNandJob(PortJob& job);
int RunSdJob(PortJob& job);

}  // namespace tarnbeck
