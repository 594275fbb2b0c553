// Drives the operator window from outside, as a station's automation would:
//   window_driver wait SECONDS         waits for the window, prints its rectangle "x y width height"
//   window_driver click ID             clicks the control with that id (a real BM_CLICK)
//   window_driver state ID             prints "enabled checked" (0/1 each) of the control
// Exits 1 when the window or the control is not there.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "tool/console/win32/control_ids.h"

namespace {

constexpr wchar_t kCaptionStart[] = L"Morvane";

struct Search {
  HWND found = nullptr;
};

BOOL CALLBACK match_window(HWND hwnd, LPARAM param) {
  wchar_t class_name[64] = {};
  wchar_t caption[256] = {};
  GetClassNameW(hwnd, class_name, 64);
  GetWindowTextW(hwnd, caption, 256);
  if (std::wcscmp(class_name, L"#32770") == 0 && std::wcsncmp(caption, kCaptionStart, 7) == 0) {
    reinterpret_cast<Search*>(param)->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

HWND find_window(int seconds) {
  for (int waited = 0; waited <= seconds * 10; ++waited) {
    Search search;
    EnumWindows(match_window, reinterpret_cast<LPARAM>(&search));
    if (search.found && IsWindowVisible(search.found)) return search.found;
    Sleep(100);
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: window_driver wait SECONDS | click ID | state ID\n");
    return 2;
  }
  const std::string command = argv[1];
  const int number = std::atoi(argv[2]);
  HWND window = find_window(command == "wait" ? number : 5);
  if (!window) {
    std::fprintf(stderr, "window_driver: no operator window\n");
    return 1;
  }
  if (command == "wait") {
    RECT rect{};
    GetWindowRect(window, &rect);
    std::printf("%ld %ld %ld %ld\n", rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    return 0;
  }
  HWND control = GetDlgItem(window, number);
  if (!control) {
    std::fprintf(stderr, "window_driver: no control %d\n", number);
    return 1;
  }
  if (command == "click") {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(control, BM_CLICK, 0, 0, SMTO_NORMAL, 5000, &result);
    return 0;
  }
  if (command == "state") {
    const bool checked = SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
    std::printf("%d %d\n", IsWindowEnabled(control) ? 1 : 0, checked ? 1 : 0);
    return 0;
  }
  std::fprintf(stderr, "window_driver: unknown command %s\n", command.c_str());
  return 2;
}
