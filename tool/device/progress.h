#pragma once
// The progress message a job sends to its row of the progress list.
// On Windows this was the blocking window message WM_DEVICE_PROGRESS with
// wParam = (code << 16) | port and lParam = value; here the window (or the
// terminal front end, or a test) implements ProgressSink, and a send returns
// only once the receiver has handled it.

#include <cstdint>

#include "platform/message_box.h"

namespace tarnbeck {

inline constexpr std::uint32_t WM_DEVICE_PROGRESS = 0x400 + 121;  // WM_USER + 121

enum ProgressCode : int {
  DP_RESET = 2,    // bar empty, text "0%"
  DP_BOOT = 3,     // value: percent of the boot
  DP_STAGE = 4,    // value: file slot index whose name becomes the label
  DP_PERCENT = 5,  // value: percent of the current file
  DP_SUCCESS = 7,
  DP_FAILURE = 8,
};

class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  // Blocks until the receiver has handled the message.
  virtual void device_progress(int port, int code, std::int32_t value) = 0;
  // A message box about the device on `port`; blocks until answered. Front
  // ends that show boxes themselves (the window) keep this default: the
  // process-wide sink.
  virtual platform::Answer device_message(int port, const platform::MessageBoxRequest& request) {
    (void)port;
    return platform::message_sink().message_box(request);
  }
};

// The wParam of the Windows message, for receivers that keep that form.
constexpr std::uint32_t progress_wparam(int port, int code) {
  return (static_cast<std::uint32_t>(code) << 16) | (static_cast<std::uint32_t>(port) & 0xFFu);
}

}  // namespace tarnbeck
