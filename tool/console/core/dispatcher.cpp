#include "tool/console/core/dispatcher.h"

#include <algorithm>

#include "platform/message_box.h"
#include "wire/ports.h"
#include "tool/config/file_slots.h"

namespace tarnbeck {

int usable_slot_count(int max_file_count) { return std::clamp(max_file_count, 0, kMaxFiles); }

JobRequest Dispatcher::job_request(const DispatchInput& input, int port) {
  JobRequest setup;
  // Slots at or beyond max_file_count are cleared rather than left with the
  // values of an earlier board setting, so a job never sees a stale file.
  const int count = usable_slot_count(input.max_file_count);
  for (int i = 0; i < count; ++i) {
    setup.file_enabled[static_cast<std::size_t>(i)] = input.ticked[static_cast<std::size_t>(i)] ? 1 : 0;
    setup.file_path[static_cast<std::size_t>(i)] = input.paths[static_cast<std::size_t>(i)];
  }
  setup.format_after = input.format;
  setup.erase_before = input.force_erase;
  setup.cpu_type = static_cast<std::uint32_t>(input.cpu_type);
  setup.port = port;
  return setup;
}

void Dispatcher::tick(const DispatchInput& input) {
  const int count = usable_slot_count(input.max_file_count);
  const bool any_ticked = std::any_of(input.ticked.begin(), input.ticked.begin() + count, [](bool t) { return t; });
  if (!any_ticked) return;

  // A record is refilled only while no job thread uses it: not while the port
  // runs, and not while the thread of a device that was pulled out early is
  // still finishing.
  for (int port = 0; port < wire::kPortCount; ++port) {
    if (status_[static_cast<std::size_t>(port)].state.load() != kPortRunning && !jobs_.job_running(port)) {
      jobs_.prepare(port, job_request(input, port));
    }
  }

  slots_.update_slots();

  for (int port = 0; port < wire::kPortCount; ++port) {
    PortStatus& st = status_[static_cast<std::size_t>(port)];
    const SlotView slot = slots_.slot(port);
    if (!slot.linked) {
      st.state.store(kPortEmpty);
      st.busy.store(0);
      continue;
    }
    if (st.busy.load() == 1) continue;
    // The port has been seen empty but the job of its previous device has not
    // ended yet: the new device waits for the next tick.
    if (jobs_.job_running(port)) continue;
    take_up(port, slot.path);
  }
}

void Dispatcher::take_up(int port, const std::string& path) {
  PortStatus& st = status_[static_cast<std::size_t>(port)];
  st.state.store(kPortOpening);
  st.busy.store(1);
  if (!jobs_.open_device(port, path)) {
    st.state.store(kPortFailed);
    platform::message_box("Port 1 Boot Failed!");
    return;
  }
  st.state.store(kPortRunning);
  assign_sequence_number(port);
  if (!jobs_.start_job(port)) {
    st.state.store(kPortFailed);
    platform::message_box("Can't Create ThreadFunc0!!");
  }
}

void Dispatcher::assign_sequence_number(int port) {
  // A number freed by a failed job goes to the next device before a new one
  // is drawn, so that no number is skipped.
  for (int other = 0; other < wire::kPortCount; ++other) {
    const SequenceFields fields = jobs_.sequence(other);
    if (fields.cid_state == 2 && fields.cid_number != 0) {
      jobs_.set_sequence(other, {});
      jobs_.set_sequence(port, {1, fields.cid_number});
      return;
    }
  }
  if (jobs_.sequence(port).cid_state != 0) {
    platform::message_box("USB TOOL HAVE ERROR AT CID WRITE");
    return;
  }
  ++counter_;
  jobs_.set_sequence(port, {1, counter_});
}

void Dispatcher::clear_states() {
  for (PortStatus& st : status_) st.state.store(kPortEmpty);
}

void Dispatcher::clear_table() {
  for (PortStatus& st : status_) {
    st.state.store(kPortEmpty);
    st.busy.store(0);
  }
}

bool Dispatcher::any_busy() const {
  return std::any_of(status_.begin(), status_.end(), [](const PortStatus& st) { return st.busy.load() == 1; });
}

}  // namespace tarnbeck
