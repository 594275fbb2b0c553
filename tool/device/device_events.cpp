/*
 * Routes a device's progress, message boxes and log lines to the front end and log its port is
 * bound to. Messages fall back to the process-wide sink when no front end or port events are
 * present.
 */
#include "tool/device/device_events.h"

#include <string>

#include "tool/device/device_context.h"

namespace tarnbeck {

void PortEvents::progress(int code, std::int32_t value) {
  // Before bind gives it a front end, progress is dropped silently.
  if (front_end_ != nullptr) front_end_->device_progress(port_, code, value);
}

platform::Answer PortEvents::message(const platform::MessageBoxRequest& request) {
  if (front_end_ != nullptr) return front_end_->device_message(port_, request);
  return platform::message_sink().message_box(request);
}

void PortEvents::log_line(std::string_view line) {
  // An empty log function drops the line.
  if (log_) log_(line);
}

platform::Answer device_message(const DeviceContext& context, std::string_view text, std::string_view caption,
                                platform::Buttons buttons, platform::Icon icon) {
  // A context without port events shows the box directly through platform::message_box.
  if (context.notify_window == nullptr) return platform::message_box(text, caption, buttons, icon);
  platform::MessageBoxRequest request;
  request.text = std::string(text);
  request.caption = std::string(caption);
  request.buttons = buttons;
  request.icon = icon;
  return context.notify_window->message(request);
}

}  // namespace tarnbeck
