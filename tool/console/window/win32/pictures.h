#pragma once
// The window's icon and banner, drawn at start-up (the program ships no
// picture files): a chip with a downward arrow, and a blue banner with eight
// bars for the eight devices of a line.

#include <windows.h>

namespace tarnbeck::win32 {

// An icon of size × size pixels; the caller destroys it.
HICON make_tool_icon(int size);
// A banner bitmap; the caller deletes it.
HBITMAP make_banner(HDC reference, int width, int height);

}  // namespace tarnbeck::win32
