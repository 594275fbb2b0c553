/*
 * Keeps one simulated port per registry instance and plugs or unplugs devices on them, with every
 * change made under mutex_. Plugging builds a device and its socket server and sets Linked to 1;
 * unplugging tears both down and sets Linked to 0. A per-port generation, bumped on each plug and
 * unplug, lets reset and gone reports from a device that is no longer current be dropped. With
 * line_ports set, start launches a thread that works through a time-ordered event list: a reset or
 * gone report queues an unplug, and each unplug queues a re-plug, until stop_after plugs. changed_
 * wakes the line thread and wait_finished after every change.
 */
#include "sim/port_bay.h"

#include <algorithm>
#include <cstdio>

#include "platform/device_link.h"

namespace qvsim {
namespace {

// Falls through to "?" for a value outside the three listed states.
const char* state_name(SocState state) {
  switch (state) {
    case SocState::boot_rom: return "boot_rom";
    case SocState::stage_one: return "stage_one";
    case SocState::stage_two: return "stage_two";
  }
  return "?";
}

// "busy N MODELLED SESSION LATE OWED": the device's modelled work (its
// floor), the time from its first request to now (its reset), how much its
// own waits overran in all (the simulator's machine waking it late) and how
// much of that later work did not make good, in seconds.
std::string busy_line(unsigned port, const SocDevice& device) {
  const auto first = device.first_request_time();
  // Zero when the device has had no request yet, since there is then no start time.
  const double session =
      first ? std::chrono::duration<double>(std::chrono::steady_clock::now() - *first).count() : 0.0;
  const auto seconds = [](std::chrono::nanoseconds t) { return std::chrono::duration<double>(t).count(); };
  char text[128];
  // Each duration is printed in seconds with six decimals, so 1.5 ms of modelled work prints as
  // 0.001500.
  std::snprintf(text, sizeof text, "busy %u %.6f %.6f %.6f %.6f", port, seconds(device.modelled_busy()), session,
                seconds(device.modelled_late()), seconds(device.modelled_late_not_made_good()));
  return text;
}

}  // namespace

PortBay::PortBay(BayOptions options) : options_(std::move(options)) {
  ports_.resize(options_.instances);
  // Each port gets its registry instance up front; a device exists only after plug.
  for (unsigned i = 0; i < ports_.size(); ++i) ports_[i].instance = instance_for_port(i);
}

PortBay::~PortBay() {
  {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
  }
  // The line thread is joined before any unplug, so it cannot plug a port again while the bay is
  // being torn down.
  if (line_thread_.joinable()) line_thread_.join();
  std::unique_lock lock(mutex_);
  for (unsigned i = 0; i < ports_.size(); ++i) {
    // unplug_locked drops and retakes the lock while its server stops.
    if (ports_[i].device) unplug_locked(i, lock);
    // start() wrote 0 for every port; only those linked since need it again.
    if (ports_[i].ever_linked) set_linked(ports_[i].instance, false);
  }
}

std::string PortBay::start() {
  for (const Port& port : ports_) {
    // Every instance is published unlinked before any port is plugged, so the tool first sees
    // every port empty.
    if (!publish_instance(port.instance, false))
      return "cannot write the registry instance " + port.instance.key_name;
  }
  // Without a production line no thread is started; ports are plugged only by command.
  if (options_.line_ports == 0) return {};
  {
    std::unique_lock lock(mutex_);
    // line_ports is clipped to the instance count: 8 line ports with 4 instances plugs ports 0 to
    // 3.
    const unsigned ports = std::min<unsigned>(options_.line_ports, static_cast<unsigned>(ports_.size()));
    for (unsigned i = 0; i < ports; ++i) {
      // stop_after can cut the first round short: stop_after 2 with 4 line ports plugs only ports
      // 0 and 1.
      if (options_.stop_after && plugged_total_ >= options_.stop_after) break;
      // An error returns before the line thread starts; ports plugged so far stay plugged until
      // the destructor.
      if (std::string error = plug_locked(i, lock); !error.empty()) return error;
    }
  }
  line_thread_ = std::thread([this] { run_line(); });
  return {};
}

std::string PortBay::plug(unsigned port) {
  std::unique_lock lock(mutex_);
  return plug_locked(port, lock);
}

std::string PortBay::unplug(unsigned port) {
  std::unique_lock lock(mutex_);
  return unplug_locked(port, lock);
}

std::string PortBay::replace(unsigned port) {
  std::unique_lock lock(mutex_);
  // Only a plugged port is unplugged first, so replace on an empty port just plugs it; an
  // out-of-range port reaches plug_locked's error.
  if (port < ports_.size() && ports_[port].device) {
    if (std::string error = unplug_locked(port, lock); !error.empty()) return error;
  }
  return plug_locked(port, lock);
}

std::string PortBay::plug_locked(unsigned port, std::unique_lock<std::mutex>&) {
  if (port >= ports_.size()) return "no port " + std::to_string(port) + " (ports 0-" + std::to_string(ports_.size() - 1) + ")";
  Port& p = ports_[port];
  if (p.device) return "port " + std::to_string(port) + " is already plugged";
  DeviceSpec spec = options_.spec;
  // With fault_port set, every other port gets the spec with its faults cleared.
  if (options_.fault_port && *options_.fault_port != port) spec.faults = {};
  auto device = make_device(spec, "port" + std::to_string(port));
  // With rework, the new device takes the media of the last device on this port; the first device
  // on a port keeps its own.
  if (options_.rework && (p.nand || p.card)) {
    if (p.nand) device->attach_nand(p.nand);
    if (p.card) device->attach_card(p.card);
  }
  // Recorded for every plug, so a later reworked replacement can reuse this device's media.
  p.nand = device->nand();
  p.card = device->card();
  device->set_trace(options_.trace);
  // The listeners capture this generation; any later plug or unplug of the port bumps it, so this
  // device's reports stop counting.
  const unsigned generation = ++p.generation;
  device->set_reset_listener([this, port, generation] { device_was_reset(port, generation); });
  device->set_gone_listener([this, port, generation] { device_went_away(port, generation); });
  auto server = std::make_unique<DeviceSocketServer>(platform::device_socket_path(p.instance.symbolic_link), device);
  // On a server failure the port stays empty and plugged_total_ does not count the attempt.
  if (!server->listening()) return server->error();
  p.device = std::move(device);
  p.server = std::move(server);
  ++plugged_total_;
  // Set before the write so the destructor clears Linked even when the write below fails.
  p.ever_linked = true;
  if (!set_linked(p.instance, true)) return "cannot set Linked of " + p.instance.key_name;
  emit("plugged " + std::to_string(port) + " " + p.instance.symbolic_link);
  changed_.notify_all();
  return {};
}

std::string PortBay::unplug_locked(unsigned port, std::unique_lock<std::mutex>& lock) {
  if (port >= ports_.size()) return "no port " + std::to_string(port);
  Port& p = ports_[port];
  if (!p.device) return "port " + std::to_string(port) + " is empty";
  p.device->unplug();
  // Linked is cleared after the device is told of its unplug; the generation bump below makes any
  // report still pending from it stale.
  set_linked(p.instance, false);
  std::unique_ptr<DeviceSocketServer> server = std::move(p.server);
  p.device.reset();
  ++p.generation;
  emit("unplugged " + std::to_string(port));
  // Stopping the server waits for its connections, whose requests may be
  // telling this bay about a reset: let them in meanwhile.
  lock.unlock();
  server.reset();
  lock.lock();
  changed_.notify_all();
  return {};
}

// Reached through the reset listener; a report from a device that has since been unplugged or
// replaced carries an old generation and is dropped.
void PortBay::device_was_reset(unsigned port, unsigned generation) {
  std::lock_guard lock(mutex_);
  if (port >= ports_.size() || ports_[port].generation != generation) return;
  emit("reset " + std::to_string(port));
  if (options_.spec.timing.enabled()) emit(busy_line(port, *ports_[port].device));
  if (options_.line_ports == 0) return;
  // An unplug event, due replace_delay_ms later (200 ms by default).
  events_.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.replace_delay_ms), port,
                     generation, false});
  changed_.notify_all();
}

// A disconnect fault took the device away in the middle of its work: the
// driver drops the link at once, as it would for a device pulled out; the
// production line then replaces it like any device that has gone.
void PortBay::device_went_away(unsigned port, unsigned generation) {
  std::lock_guard lock(mutex_);
  if (port >= ports_.size() || ports_[port].generation != generation) return;
  // Linked drops at once but the device stays in the port until the line unplugs it; with the line
  // off it stays plugged with Linked 0.
  set_linked(ports_[port].instance, false);
  emit("gone " + std::to_string(port));
  if (options_.line_ports == 0) return;
  events_.push_back({std::chrono::steady_clock::now(), port, generation, false});
  changed_.notify_all();
}

void PortBay::run_line() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (events_.empty()) {
      changed_.wait(lock);
      continue;
    }
    // A linear scan for the earliest event; the list is kept unsorted.
    const auto next = std::min_element(events_.begin(), events_.end(),
                                       [](const Event& a, const Event& b) { return a.when < b.when; });
    if (std::chrono::steady_clock::now() < next->when) {
      // Copy the deadline: a reset reported while we wait may grow the
      // event list and move the element out from under a reference.
      const auto deadline = next->when;
      changed_.wait_until(lock, deadline);
      continue;
    }
    // Copied before erase, which invalidates the iterator.
    const Event event = *next;
    events_.erase(next);
    Port& p = ports_[event.port];
    if (event.plug) {
      // A plug event is skipped when a command has plugged the port meanwhile.
      if (!p.device) plug_locked(event.port, lock);
    } else if (p.device && p.generation == event.generation) {
      unplug_locked(event.port, lock);
      const auto pending_plugs = std::count_if(events_.begin(), events_.end(), [](const Event& e) { return e.plug; });
      // Queued plugs count toward stop_after: with stop_after 10 and 9 plugged, a re-plug is
      // queued only when none is pending.
      if (!options_.stop_after || plugged_total_ + pending_plugs < options_.stop_after) {
        // A plug event's generation is 0 because the plug branch never checks it.
        events_.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.absent_ms),
                           event.port, 0, true});
      }
    }
    // Also wakes wait_finished, which rechecks its condition.
    changed_.notify_all();
  }
}

std::vector<std::string> PortBay::list() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> lines;
  for (unsigned i = 0; i < ports_.size(); ++i) {
    const Port& p = ports_[i];
    if (!p.device) {
      lines.push_back("port " + std::to_string(i) + " empty");
      continue;
    }
    lines.push_back("port " + std::to_string(i) + " plugged " + state_name(p.device->state()) +
                    " requests=" + std::to_string(p.device->request_count()) +
                    " resets=" + std::to_string(p.device->reset_count()));
  }
  return lines;
}

std::shared_ptr<SocDevice> PortBay::device(unsigned port) const {
  std::lock_guard lock(mutex_);
  // The returned pointer keeps the device alive after a later unplug.
  return port < ports_.size() ? ports_[port].device : nullptr;
}

unsigned PortBay::plugged_total() const {
  std::lock_guard lock(mutex_);
  return plugged_total_;
}

bool PortBay::finished() const {
  std::lock_guard lock(mutex_);
  // Never true without stop_after; otherwise every plug must be done, no event queued and every
  // port empty.
  if (!options_.stop_after || plugged_total_ < options_.stop_after || !events_.empty()) return false;
  return std::none_of(ports_.begin(), ports_.end(), [](const Port& p) { return p.device != nullptr; });
}

bool PortBay::wait_finished(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(mutex_);
  // Repeats finished() inline because finished() takes mutex_ itself.
  const auto done = [&] {
    return options_.stop_after && plugged_total_ >= options_.stop_after && events_.empty() &&
           std::none_of(ports_.begin(), ports_.end(), [](const Port& p) { return p.device != nullptr; });
  };
  // At the deadline this returns the condition's value then, so a run that finished just in time
  // still reports true.
  return changed_.wait_until(lock, deadline, done);
}

void PortBay::emit(const std::string& line) {
  // Every caller holds mutex_, so the callback runs under it.
  if (options_.event) options_.event(line);
}

}  // namespace qvsim
