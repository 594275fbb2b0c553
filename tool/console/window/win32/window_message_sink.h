#pragma once
// Message boxes of the window build. Jobs meet failures on their own threads;
// their boxes are shown on the window thread (a blocking send of a private
// window message), so the job waits for the operator as it would for any
// modal box, and timers and progress messages wait behind the box.

#include <windows.h>

#include "platform/message_box.h"

namespace tarnbeck::win32 {

// The private message that carries a box to the window thread: lParam is a
// WindowMessageSink::Call.
inline constexpr UINT kShowMessageBox = WM_APP + 1;

class WindowMessageSink final : public platform::MessageSink {
 public:
  struct Call {
    const platform::MessageBoxRequest* request;
    platform::Answer answer;
  };

  // The window that owns the boxes and the thread it runs on; nullptr until
  // the window exists (boxes then have no owner).
  void set_window(HWND window);

  platform::Answer message_box(const platform::MessageBoxRequest& request) override;
  void print(std::string_view text) override;

  // Shows the box on the calling thread, owned by the window.
  platform::Answer show(const platform::MessageBoxRequest& request) const;

 private:
  HWND window_ = nullptr;
  DWORD window_thread_ = 0;
};

}  // namespace tarnbeck::win32
