#pragma once
// What one device's job tells the people at the line, bound to the device's
// port: its row of the progress list, message boxes about the device (the
// job waits for the answer), its production-log lines. The job and the
// engines call it; the window and the terminal receive it through their
// ProgressSink, so a message names the port of the device it is about.

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/message_box.h"
#include "tool/device/progress.h"

namespace tarnbeck {

struct DeviceContext;

class DeviceEvents {
 public:
  virtual ~DeviceEvents() = default;
  // A progress message for the port's row; blocks until handled.
  virtual void progress(int code, std::int32_t value) = 0;
  // A message box about this device; blocks until answered.
  virtual platform::Answer message(const platform::MessageBoxRequest& request) = 0;
  // One production-log line, the device's prefix already in front.
  virtual void log_line(std::string_view line) = 0;
};

// The events of one port over a front end's ProgressSink: progress and
// messages go to the front end with the port's number, log lines to the
// given log. Without a front end, messages go to the process-wide sink.
class PortEvents final : public DeviceEvents {
 public:
  using LogLine = std::function<void(std::string_view line)>;

  void bind(ProgressSink* front_end, int port, LogLine log) {
    front_end_ = front_end;
    port_ = port;
    log_ = std::move(log);
  }
  int port() const { return port_; }

  void progress(int code, std::int32_t value) override;
  platform::Answer message(const platform::MessageBoxRequest& request) override;
  void log_line(std::string_view line) override;

 private:
  ProgressSink* front_end_ = nullptr;
  int port_ = 0;
  LogLine log_;
};

// A message box about the context's device: through the events of its port
// when a job gave it some, else through the process-wide sink (the window's
// own actions, the station dialogs).
platform::Answer device_message(const DeviceContext& context, std::string_view text, std::string_view caption = {},
                                platform::Buttons buttons = platform::Buttons::ok,
                                platform::Icon icon = platform::Icon::none);

}  // namespace tarnbeck
