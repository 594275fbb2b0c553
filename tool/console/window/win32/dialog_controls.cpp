/*
 * Win32 helpers that the window's dialogs share. run_dialog starts a modal dialog from an
 * in-memory template with no controls. The dialog procedure then creates its controls with
 * add_control in the font from make_dialog_font and places itself with size_and_centre.
 * window_text reads a control's text as UTF-16, and window_text_utf8 narrows it. choose_file runs
 * the file-open dialog.
 */
#include "tool/console/window/win32/dialog_controls.h"

#include <commdlg.h>

#include <algorithm>

#include "tool/console/window/win32/wide_text.h"

namespace tarnbeck::win32 {
namespace {

// The three WORDs after DLGTEMPLATE hold zero when zero-initialised, meaning no menu, the default
// dialog class and an empty title. The alignment is there because DLGTEMPLATE must start on a
// DWORD boundary.
struct alignas(4) EmptyTemplate {
  DLGTEMPLATE dialog;
  WORD menu;
  WORD window_class;
  WORD title;
};

}  // namespace

HFONT make_dialog_font(HWND reference, int points) {
  HDC dc = GetDC(reference);
  // A negative height asks for that character height. For example, 10 points at 96 dpi gives
  // -MulDiv(10, 96, 72) = -13.
  const int height = -MulDiv(points, GetDeviceCaps(dc, LOGPIXELSY), 72);
  ReleaseDC(reference, dc);
  return CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH | FF_SWISS, L"宋体");
}

HWND add_control(HWND parent, HFONT font, const wchar_t* window_class, const std::string& text, DWORD style, int id,
                 int x, int y, int width, int height) {
  // For a child window, the HMENU argument carries the control id.
  HWND control = CreateWindowExW(0, window_class, widen(text).c_str(), WS_CHILD | WS_VISIBLE | style, x, y, width,
                                 height, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 GetModuleHandleW(nullptr), nullptr);
  if (font) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return control;
}

std::wstring window_text(HWND control) {
  const int length = GetWindowTextLengthW(control);
  // The buffer has room for the terminating null, which resize then cuts off.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  GetWindowTextW(control, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

std::string window_text_utf8(HWND control) { return narrow(window_text(control)); }

INT_PTR run_dialog(HWND owner, DWORD style, DLGPROC procedure, LPARAM param) {
  EmptyTemplate tpl{};
  tpl.dialog.style = style;
  // This size is only a start in dialog units; size_and_centre sets the real size.
  tpl.dialog.cx = 300;
  tpl.dialog.cy = 200;
  return DialogBoxIndirectParamW(GetModuleHandleW(nullptr), &tpl.dialog, owner, procedure, param);
}

void size_and_centre(HWND dialog, int width, int height, HWND over) {
  RECT frame{0, 0, width, height};
  // Turns the wanted client size into the outer window size for the dialog's own styles.
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_EXSTYLE)));
  const long outer_width = frame.right - frame.left;
  const long outer_height = frame.bottom - frame.top;
  RECT area{};
  // Falls back to the work area when there is no window to centre over or its rectangle cannot be
  // read.
  if (!over || !GetWindowRect(over, &area)) SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  // Clamping to 0 keeps a dialog larger than the area from starting left of or above it.
  const long x = area.left + std::max<long>(0, (area.right - area.left - outer_width) / 2);
  const long y = area.top + std::max<long>(0, (area.bottom - area.top - outer_height) / 2);
  SetWindowPos(dialog, nullptr, static_cast<int>(x), static_cast<int>(y), static_cast<int>(outer_width),
               static_cast<int>(outer_height), SWP_NOZORDER | SWP_NOACTIVATE);
}

std::string choose_file(HWND owner) {
  wchar_t chosen[MAX_PATH] = {};
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = L"*.*(*.*)\0*.*\0\0";
  dialog.lpstrFile = chosen;
  dialog.nMaxFile = MAX_PATH;
  dialog.lpstrDefExt = L"NULL";
  dialog.Flags = OFN_HIDEREADONLY | OFN_EXPLORER;
  // Gives an empty string on cancel or failure.
  return GetOpenFileNameW(&dialog) ? narrow(chosen) : std::string();
}

}  // namespace tarnbeck::win32
