/*
 * Prepares and runs one port's job for each new device. prepare_port_job refills the context and
 * carries the port's sequence number over, marked in use. PortJobThread binds the port's events to
 * the production log and runs RunPortJob, which picks the NAND or SD/MMC job from the board's
 * storage medium. The sequence fields are read and written here under the record's mutex, because
 * the window thread reaches them too. settle_sequence then clears them after success or marks them
 * freed after failure.
 */
#include "tool/jobs/station/port_job.h"

#include <memory>
#include <mutex>

#include "tool/device/discovery.h"
#include "tool/jobs/station/production_log.h"
#include "tool/jobs/engine/readback.h"

namespace tarnbeck {

SequenceFields PortJob::sequence() const {
  std::lock_guard lock(sequence_mutex_);
  return {context.cid_state, context.cid_number};
}

void PortJob::set_sequence(SequenceFields fields) {
  std::lock_guard lock(sequence_mutex_);
  context.cid_state = fields.cid_state;
  context.cid_number = fields.cid_number;
}

// Result 0 clears both number and state; any other result keeps the number and sets state 2 so it
// can be reused.
void PortJob::settle_sequence(int result) {
  std::lock_guard lock(sequence_mutex_);
  if (result == 0) {
    context.cid_state = 0;
    context.cid_number = 0;
  } else {
    context.cid_state = 2;
  }
}

void prepare_port_job(PortJob& job, platform::DeviceHandle handle) {
  if (!job.buffers) job.buffers = std::make_unique<DeviceBuffers>();
  // Read first so the port's number survives the context being replaced by a fresh one below.
  const SequenceFields sequence = job.sequence();
  // The job selects the chip itself once the device runs stage two.
  DeviceContext fresh = job.buffers->new_context(FirstChip::unselected);
  fresh.format_after = job.request.format_after ? 1 : 0;
  fresh.erase_before = job.request.erase_before ? 1 : 0;
  fresh.nand_option = 3;
  fresh.handle = handle;
  fresh.device_number = 0;
  fresh.device_path = job.request.device_path;
  fresh.cpu_type = job.request.cpu_type;
  fresh.compare = compare_readback;
  {
    std::lock_guard lock(job.sequence_mutex_);
    job.context = std::move(fresh);
    job.context.cid_state = 1;
    job.context.cid_number = sequence.cid_number;
  }
  job.card_info.fill(0);
  job.card_break_flag = 0;
}

bool open_port_device(PortJob& job) {
  job.context.handle = open_device_path(job.request.device_path);
  return job.context.handle != -1;
}

int RunPortJob(PortJob& job) {
  const BoardRecord* board = job.environment != nullptr ? job.environment->board : nullptr;
  const std::int32_t storage_media =
      board != nullptr ? board->read([](const BoardSettings& b) { return b.storage_media; }) : 0;
  const int result = storage_media == 0 ? RunNandJob(job) : RunSdJob(job);
  // Only -1 counts as failure; any other job result is reported as 0.
  return result == -1 ? -1 : 0;
}

int PortJobThread(PortJob& job) {
  ProductionLog* log = job.environment != nullptr ? job.environment->log : nullptr;
  // Lines go to the production log when the environment has one; otherwise they are dropped.
  job.events.bind(job.window, job.request.port, [log](std::string_view line) {
    if (log != nullptr) (void)log->append_log(line);
  });
  const int result = RunPortJob(job);
  // The row is reset, then marked success for result 0 and failure otherwise.
  job.events.progress(DP_RESET, 0);
  job.events.progress(result == 0 ? DP_SUCCESS : DP_FAILURE, 0);
  return result;
}

}  // namespace tarnbeck
