#pragma once
// The simulated USB ports of a qvsim run: each port is one registry instance;
// plugging a port makes a fresh device, serves it on its socket and sets
// Linked to 1; unplugging cuts it off and sets Linked to 0.
//
// Production line: `line_ports` ports are kept populated. When a device is
// reset (the tool is done with it), it is unplugged `replace_delay_ms` later
// and a fresh device is plugged into the same port `absent_ms` after that
// (long enough for the tool's 2-second poll to see the port empty), until
// `stop_after` devices have been plugged in all (0 = no end).

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim/device_factory.h"
#include "sim/registry_publisher.h"
#include "sim/socket_server.h"
#include "sim/trace.h"

namespace qvsim {

struct BayOptions {
  DeviceSpec spec;
  std::optional<unsigned> fault_port;  // faults of `spec` only on this port (all ports when empty)
  unsigned instances = 1;              // registry instances (ports) published
  std::shared_ptr<TraceSink> trace;
  unsigned line_ports = 0;             // production line: ports kept populated (0 = off)
  unsigned replace_delay_ms = 200;
  unsigned absent_ms = 2500;
  unsigned stop_after = 0;
  // A device that replaces another on its port is the same board reworked:
  // it comes with the flash and card of the one before it.
  bool rework = false;
  std::function<void(const std::string&)> event;  // one line per event ("plugged 3 \\?\USB#...")
};

class PortBay {
 public:
  explicit PortBay(BayOptions options);
  // Unplugs every device and clears every Linked value.
  ~PortBay();
  PortBay(const PortBay&) = delete;
  PortBay& operator=(const PortBay&) = delete;

  // Publishes every instance unlinked, then starts the production line if
  // asked. Returns an error text, empty on success.
  std::string start();

  // Commands; each returns an error text, empty on success.
  std::string plug(unsigned port);
  std::string unplug(unsigned port);
  std::string replace(unsigned port);
  // One line per port: "port 3 plugged stage_two requests=12 resets=0" or "port 3 empty".
  std::vector<std::string> list() const;

  std::shared_ptr<SocDevice> device(unsigned port) const;
  const Instance& instance(unsigned port) const { return ports_.at(port).instance; }
  unsigned plugged_total() const;
  // The production line has plugged its last device and every device is gone.
  bool finished() const;
  // Waits until finished() or until `timeout` passes; true when finished.
  bool wait_finished(std::chrono::milliseconds timeout);

 private:
  struct Port {
    Instance instance;
    std::shared_ptr<SocDevice> device;
    std::unique_ptr<DeviceSocketServer> server;
    unsigned generation = 0;
    bool ever_linked = false;  // Linked was set to 1 in this run
    // The media of the last device plugged here, for rework.
    std::shared_ptr<NandFlash> nand;
    std::shared_ptr<Card> card;
  };
  struct Event {
    std::chrono::steady_clock::time_point when;
    unsigned port;
    unsigned generation;
    bool plug;  // false: unplug
  };
  std::string plug_locked(unsigned port, std::unique_lock<std::mutex>& lock);
  std::string unplug_locked(unsigned port, std::unique_lock<std::mutex>& lock);
  void device_was_reset(unsigned port, unsigned generation);
  void device_went_away(unsigned port, unsigned generation);
  void run_line();
  void emit(const std::string& line);

  BayOptions options_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Port> ports_;
  std::vector<Event> events_;
  unsigned plugged_total_ = 0;
  bool stopping_ = false;
  std::thread line_thread_;
};

}  // namespace qvsim
