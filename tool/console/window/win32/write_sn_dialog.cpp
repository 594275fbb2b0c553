/*
 * Hosts the serial-number station in a modal dialog. DoModal builds the dialog from a window style
 * and passes this object as lParam. DialogProc stores it in DWLP_USER at WM_INITDIALOG and routes
 * every later message to Handle. OnInitDialog creates the fonts and controls, then hands the mask
 * to the station, which drives the controls back through the StationView overrides. Timer ticks
 * and Enter go to the station. Exit, Escape and the close box close the station and end the
 * dialog.
 */
#include "tool/console/window/win32/write_sn_dialog.h"

#include <commctrl.h>

#include <initializer_list>

#include "platform/clock.h"
#include "tool/console/window/win32/dialog_controls.h"
#include "tool/console/window/win32/wide_text.h"

namespace tarnbeck::win32 {
namespace {

enum ControlId : int { kPrompt = 3000, kNumber, kStatus, kOverwrite, kExit };

constexpr UINT_PTR kStationTimer = 1;
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
constexpr int kClientWidth = 520;
constexpr int kClientHeight = 180;
constexpr int kLargerBy = 6;  // points: the prompt and the number are read from a distance

}  // namespace

CWriteSnDialog::CWriteSnDialog(StationDevice& device, std::string mask)
    : mask_(std::move(mask)), station_(*this, device) {}

CWriteSnDialog::~CWriteSnDialog() {
  // Either font is still null if the dialog never reached OnInitDialog.
  for (HFONT font : {font_, large_font_}) {
    if (font) DeleteObject(font);
  }
}

void CWriteSnDialog::DoModal(HWND owner) {
  run_dialog(owner, kStyle, &CWriteSnDialog::DialogProc, reinterpret_cast<LPARAM>(this));
  // Cleared once the dialog has ended, so a later stop_timer sees no window and skips KillTimer.
  hwnd_ = nullptr;
}

INT_PTR CALLBACK CWriteSnDialog::DialogProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    auto* self = reinterpret_cast<CWriteSnDialog*>(lparam);
    SetWindowLongPtrW(hwnd, DWLP_USER, lparam);
    self->hwnd_ = hwnd;
    self->OnInitDialog();
    return FALSE;  // the station sets the focus itself
  }
  auto* self = reinterpret_cast<CWriteSnDialog*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  // Messages that arrive before WM_INITDIALOG find no pointer in DWLP_USER and get FALSE, the
  // default handling.
  return self ? self->Handle(message, wparam, lparam) : FALSE;
}

INT_PTR CWriteSnDialog::Handle(UINT message, WPARAM wparam, LPARAM) {
  if (message == WM_TIMER && wparam == kStationTimer) {
    station_.on_timer();
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  switch (LOWORD(wparam)) {
    case IDOK:  // Enter checks the number
      station_.on_enter(window_text_utf8(GetDlgItem(hwnd_, kNumber)));
      return TRUE;
    case IDCANCEL:  // Escape or the close box
    case kExit:
      // IDCANCEL closes whatever its notification code is; kExit closes only on a click, and its
      // other notifications fall through to FALSE.
      if (LOWORD(wparam) == kExit && HIWORD(wparam) != BN_CLICKED) return FALSE;
      // The station is closed before EndDialog, while the dialog's window handle is still set.
      station_.close();
      EndDialog(hwnd_, IDCANCEL);
      return TRUE;
    default:
      return FALSE;
  }
}

void CWriteSnDialog::OnInitDialog() {
  font_ = make_dialog_font(hwnd_, 9);
  large_font_ = make_dialog_font(hwnd_, 9 + kLargerBy);
  SetWindowTextW(hwnd_, widen("写序列号窗口").c_str());
  size_and_centre(hwnd_, kClientWidth, kClientHeight, GetParent(hwnd_));
  add_control(hwnd_, large_font_, WC_STATICW, "请输入序列号：", SS_LEFT | SS_CENTERIMAGE, kPrompt, 16, 10, 488, 34);
  add_control(hwnd_, large_font_, WC_EDITW, "", WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, kNumber, 16, 50, 488, 34);
  add_control(hwnd_, font_, WC_EDITW, "", WS_BORDER | ES_READONLY | ES_AUTOHSCROLL, kStatus, 16, 94, 488, 24);
  add_control(hwnd_, font_, WC_BUTTONW, "允许覆写", WS_TABSTOP | BS_AUTOCHECKBOX, kOverwrite, 16, 138, 150, 24);
  add_control(hwnd_, font_, WC_BUTTONW, "退出", WS_TABSTOP | BS_PUSHBUTTON, kExit, 404, 136, 100, 28);
  // Runs after the controls exist, because the StationView overrides find them by their IDs.
  station_.initialise(mask_);
}

void CWriteSnDialog::set_prompt(std::string_view text) {
  SetWindowTextW(GetDlgItem(hwnd_, kPrompt), widen(text).c_str());
}

void CWriteSnDialog::set_status(std::string_view text) {
  HWND status = GetDlgItem(hwnd_, kStatus);
  SetWindowTextW(status, widen(text).c_str());
  UpdateWindow(status);  // visible during the wait that follows
}

void CWriteSnDialog::show_entry(bool visible) { ShowWindow(GetDlgItem(hwnd_, kNumber), visible ? SW_SHOW : SW_HIDE); }

void CWriteSnDialog::focus_entry() { SetFocus(GetDlgItem(hwnd_, kNumber)); }

void CWriteSnDialog::clear_entry() { SetWindowTextW(GetDlgItem(hwnd_, kNumber), L""); }

bool CWriteSnDialog::overwrite_allowed() const {
  return SendMessageW(GetDlgItem(hwnd_, kOverwrite), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// SetTimer with an ID that is already running replaces that timer, so a second start only resets
// the interval.
void CWriteSnDialog::start_timer(unsigned interval_ms) { SetTimer(hwnd_, kStationTimer, interval_ms, nullptr); }

void CWriteSnDialog::stop_timer() {
  if (hwnd_) KillTimer(hwnd_, kStationTimer);
}

// Sleeps on the window thread, so the dialog handles no messages during the wait. That is why
// set_status repaints its control first.
void CWriteSnDialog::wait(unsigned milliseconds) { platform::sleep_ms(milliseconds); }

}  // namespace tarnbeck::win32
