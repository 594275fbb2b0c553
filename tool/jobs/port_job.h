#pragma once
// The per-device programming job: one device found on one of the eight
// ports is booted into stage two and gets the operator's image files written
// into its NAND flash or SD/MMC card, reporting to its row of the progress
// list and to the production log. Each port owns one PortJob for the whole
// run; the dispatcher refills it for every device and starts PortJobThread
// on a thread of its own.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "tool/config/board_settings.h"
#include "tool/device/device_context.h"
#include "tool/jobs/card_info.h"
#include "tool/device/progress.h"
#include "wire/ports.h"

namespace tarnbeck {

// The NAND job writes the first seven slots, known by these names.
inline constexpr int kNandFileSlots = 7;

// Port state as the window's port status table keeps it: 0 means the device
// has gone away from the port.
inline constexpr std::int32_t kPortStateGone = 0;

// What all jobs share, set up by the window before the first job starts and
// only read by the jobs (the board record is written under its lock, see
// count_device_and_save).
struct JobEnvironment {
  BoardSettings* board = nullptr;
  // The check box "烧录前强制开卡", read when the SD job decides to open the card.
  std::function<bool()> force_open_card;
  // The pauses the device needs after starting each stage program.
  unsigned stage_one_settle_ms = 100;
  unsigned stage_two_settle_ms = 500;
};

struct PortJob {
  DeviceContext context;
  DeviceBuffers buffers;  // transfer, read-back and status areas, chip-select bytes
  std::array<std::string, kMaxFiles> file_path;
  std::array<std::int32_t, kMaxFiles> file_enabled{};
  ProgressSink* window = nullptr;
  int port_index = 0;
  int notify_port = 0;
  // The port's entry `state` of the window's port status table.
  const std::atomic<std::int32_t>* port_state = nullptr;
  const JobEnvironment* environment = nullptr;
  // The card information of this port's card opening (one block per port, so
  // cards opened at the same time on several ports keep theirs apart).
  CardInfoBlock card_info{};
  // The break flag handed to the card library; nothing sets it today.
  std::uint8_t card_break_flag = 0;

  PortJob() { buffers.attach(context); }
  PortJob(const PortJob&) = delete;
  PortJob& operator=(const PortJob&) = delete;
};

// The eight records of the program, one per port.
std::array<PortJob, wire::kPortCount>& port_jobs();

// Refills the record for a new device the way the dispatcher does: file
// paths and ticks, format_after, erase_before, one chip, mode 3, no handle,
// device number 0, the device path, the CPU type, the buffers, the read-back
// comparison and the sequence number (cid_state 1), then window and ports.
struct PortJobSetup {
  std::array<std::string, kMaxFiles> file_path;
  std::array<std::int32_t, kMaxFiles> file_enabled{};
  bool format_after = false;
  bool erase_before = false;
  std::uint32_t cpu_type = 0;
  std::string device_path;
  std::uint32_t cid_number = 0;
};
void prepare_port_job(PortJob& job, int port, const PortJobSetup& setup, ProgressSink* window,
                      const std::atomic<std::int32_t>* port_state, const JobEnvironment* environment);

// Opens the job's device (six attempts); true when the handle is valid.
bool open_port_device(PortJob& job);

// The thread procedure: RunPortJob, then DP_RESET and DP_SUCCESS (result 0)
// or DP_FAILURE. Returns the result, the thread's exit code.
int PortJobThread(PortJob& job);

// The NAND job when the board's storage medium is 0, else the SD/MMC job. 0
// or -1; a failed job frees its sequence number (cid_state 2).
int RunPortJob(PortJob& job);

// 0 done, -1 failed. They work on a copy of the job's context.
int RunNandJob(PortJob& job);
int RunSdJob(PortJob& job);

}  // namespace tarnbeck
