#pragma once
// The serial-number station's cycle, apart from its window: wait for a
// device, boot it, read its stored number, then either report that number or
// take a scanned one, write it, set the device clock, reset the device and
// write the production report. The Qt dialog and the terminal station are
// views of it.

#include <string>
#include <string_view>

#include "tool/jobs/station/station_device.h"

namespace tarnbeck {

inline constexpr unsigned kStationTimerMs = 800;

// What the station shows and how it waits. Texts are UTF-8.
class StationView {
 public:
  virtual ~StationView() = default;
  virtual void set_prompt(std::string_view text) = 0;
  // Shown at once, so that it stays visible during a following wait.
  virtual void set_status(std::string_view text) = 0;
  virtual void show_entry(bool visible) = 0;
  virtual void focus_entry() = 0;
  virtual void clear_entry() = 0;
  virtual bool overwrite_allowed() const = 0;
  virtual void start_timer(unsigned interval_ms) = 0;
  virtual void stop_timer() = 0;
  // Waits on the station's thread; the station does not respond meanwhile.
  virtual void wait(unsigned milliseconds) = 0;
};

class SerialStation {
 public:
  enum State { kUninitialised = 0, kWaitingForDevice = 1, kWaitingForNumber = 2 };

  SerialStation(StationView& view, StationDevice& device) : view_(view), device_(device) {}

  // `mask` is the board setting's serial_number (UTF-8).
  void initialise(std::string_view mask);
  // One tick of the 800 ms timer.
  void on_timer();
  // Enter with the text of the number entry (UTF-8); only in state 2.
  void on_enter(std::string_view entry_text);
  // Closing the station: stops the timer and lets the device go.
  void close();

  int state() const { return state_; }
  // Devices whose cycle ended: a number written, or a stored one reported.
  long finished_devices() const { return finished_devices_; }

 private:
  void ask_for_number(std::string_view prompt);
  void report_existing(const std::string& stored);
  void synchronise_clock_and_reset(bool& clock_set);
  void wait_for_next_device();

  StationView& view_;
  StationDevice& device_;
  std::string mask_;  // GBK bytes, as numbers are compared
  int state_ = kUninitialised;
  long finished_devices_ = 0;
};

}  // namespace tarnbeck
