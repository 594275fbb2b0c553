#pragma once
// What the window's dialogs share: an empty dialog template whose controls
// are created at initialisation and laid out in pixels, the dialog font,
// control creation and texts.

#include <windows.h>

#include <string>

namespace tarnbeck::win32 {

// A 9- or 10-point "宋体" of normal weight (variable pitch, Swiss family).
HFONT make_dialog_font(HWND reference, int points);

// Creates a visible child control with the given font.
HWND add_control(HWND parent, HFONT font, const wchar_t* window_class, const std::string& text, DWORD style, int id,
                 int x, int y, int width, int height);

std::wstring window_text(HWND control);
std::string window_text_utf8(HWND control);

// Runs a modal dialog of the given style from an empty template; `param`
// reaches WM_INITDIALOG. Returns the EndDialog result.
INT_PTR run_dialog(HWND owner, DWORD style, DLGPROC procedure, LPARAM param);

// Gives the dialog a client area of width × height, centred over `over` (or
// the work area when there is none).
void size_and_centre(HWND dialog, int width, int height, HWND over);

// The file-open dialog of the window: default extension "NULL", filter
// "*.*(*.*)", read-only box hidden. Empty when cancelled.
std::string choose_file(HWND owner);

}  // namespace tarnbeck::win32
