/*
 * Shows the tool's message boxes and prints its text to standard output. A box asked for on the
 * window's thread, or while no live window is set, is shown at once. A box from any other thread
 * is sent to the window as kShowMessageBox, and the caller blocks until it has been answered.
 */
#include "tool/console/window/win32/window_message_sink.h"

#include <cstdio>

#include "tool/console/window/win32/wide_text.h"

namespace tarnbeck::win32 {
namespace {

UINT button_flags(platform::Buttons buttons) {
  switch (buttons) {
    case platform::Buttons::ok: return MB_OK;
    case platform::Buttons::ok_cancel: return MB_OKCANCEL;
    case platform::Buttons::yes_no: return MB_YESNO;
  }
  return MB_OK;
}

UINT icon_flags(platform::Icon icon) {
  switch (icon) {
    case platform::Icon::information: return MB_ICONINFORMATION;
    case platform::Icon::warning: return MB_ICONWARNING;
    case platform::Icon::error: return MB_ICONERROR;
    case platform::Icon::none: break;
  }
  return 0;
}

}  // namespace

void WindowMessageSink::set_window(HWND window) {
  window_ = window;
  window_thread_ = window ? GetWindowThreadProcessId(window, nullptr) : 0;
}

platform::Answer WindowMessageSink::show(const platform::MessageBoxRequest& request) const {
  const std::wstring text = widen(request.text);
  const std::wstring caption = widen(request.caption);
  // Owned by the dialog in front (the serial-number station or the debug
  // dialog when one is open), so that it is the one the box blocks.
  HWND owner = GetActiveWindow();
  // With no active window on this thread, the sink's window owns the box if it still exists;
  // otherwise the box has no owner.
  if (!owner && window_ && IsWindow(window_)) owner = window_;
  const int pressed =
      MessageBoxW(owner, text.c_str(), caption.c_str(), button_flags(request.buttons) | icon_flags(request.icon));
  // Any other result, including 0 from a failed MessageBoxW, maps to the negative answer: no for
  // yes_no, cancel for ok_cancel.
  switch (request.buttons) {
    case platform::Buttons::yes_no: return pressed == IDYES ? platform::Answer::yes : platform::Answer::no;
    case platform::Buttons::ok_cancel: return pressed == IDOK ? platform::Answer::ok : platform::Answer::cancel;
    case platform::Buttons::ok: break;
  }
  return platform::Answer::ok;
}

platform::Answer WindowMessageSink::message_box(const platform::MessageBoxRequest& request) {
  if (!window_ || GetCurrentThreadId() == window_thread_ || !IsWindow(window_)) return show(request);
  // The answer starts as cancel, so cancel is what returns if the window's handler never fills it
  // in.
  Call call{&request, platform::Answer::cancel};
  SendMessageW(window_, kShowMessageBox, 0, reinterpret_cast<LPARAM>(&call));
  return call.answer;
}

void WindowMessageSink::print(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace tarnbeck::win32
