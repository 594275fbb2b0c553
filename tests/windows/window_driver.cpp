// Drives the operator window from outside, as a station's automation would:
//   window_driver wait SECONDS         waits for the window, prints its rectangle "x y width height"
//   window_driver click ID             clicks the control with that id (a real BM_CLICK)
//   window_driver state ID             prints "enabled checked" (0/1 each) of the control
//   window_driver text ID              prints the control's text in UTF-8 (a drop-down list's selected entry)
//   window_driver close 0              closes the window as the operator does, answering its closing question "yes"
//   window_driver redraw 0             repaints the window and all its controls
//   window_driver debug SECONDS        waits for the debug dialog, prints its rectangle
//   window_driver close-debug 0        closes the debug dialog (as its close box does)
// Exits 1 when the window or the control is not there.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "tool/console/window/win32/control_ids.h"

namespace {

constexpr wchar_t kMainCaptionStart[] = L"Morvane";
constexpr wchar_t kDebugCaption[] = L"\u5185\u5b58\u8c03\u8bd5\u4e0e\u6587\u4ef6\u8bfb\u53d6";  // the debug dialog's
constexpr wchar_t kQuestionCaption[] = L"\u63d0\u793a";  // the closing question's

struct Search {
  const wchar_t* caption_start;
  HWND found = nullptr;
};

BOOL CALLBACK match_window(HWND hwnd, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  wchar_t class_name[64] = {};
  wchar_t caption[256] = {};
  GetClassNameW(hwnd, class_name, 64);
  GetWindowTextW(hwnd, caption, 256);
  if (std::wcscmp(class_name, L"#32770") == 0 &&
      std::wcsncmp(caption, search->caption_start, std::wcslen(search->caption_start)) == 0) {
    search->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

HWND find_window(int seconds, const wchar_t* caption_start = kMainCaptionStart) {
  for (int waited = 0; waited <= seconds * 10; ++waited) {
    Search search{caption_start};
    EnumWindows(match_window, reinterpret_cast<LPARAM>(&search));
    if (search.found && IsWindowVisible(search.found)) return search.found;
    Sleep(100);
  }
  return nullptr;
}

// A drop-down list's selected entry, or any other control's window text.
std::wstring control_text(HWND control) {
  wchar_t class_name[32] = {};
  GetClassNameW(control, class_name, 32);
  std::wstring text;
  if (_wcsicmp(class_name, L"ComboBox") == 0) {
    const LRESULT at = SendMessageW(control, CB_GETCURSEL, 0, 0);
    if (at == CB_ERR) return text;
    text.resize(static_cast<std::size_t>(SendMessageW(control, CB_GETLBTEXTLEN, static_cast<WPARAM>(at), 0)) + 1);
    SendMessageW(control, CB_GETLBTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text.data()));
  } else {
    text.resize(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1);
    GetWindowTextW(control, text.data(), static_cast<int>(text.size()));
  }
  text.resize(std::wcslen(text.c_str()));
  return text;
}

void print_utf8(const std::wstring& text) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(), length, nullptr, nullptr);
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
  std::fputc('\n', stdout);
}

// The close box, then "是" in the closing question.
int close_window(HWND window) {
  PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  HWND question = find_window(10, kQuestionCaption);
  if (!question) {
    std::fprintf(stderr, "window_driver: no closing question\n");
    return 1;
  }
  PostMessageW(question, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED), 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: window_driver wait SECONDS | click ID | state ID | text ID | close 0 | debug SECONDS | close-debug 0\n");
    return 2;
  }
  const std::string command = argv[1];
  const int number = std::atoi(argv[2]);
  if (command == "debug" || command == "close-debug") {
    HWND dialog = find_window(command == "debug" ? number : 5, kDebugCaption);
    if (!dialog) {
      std::fprintf(stderr, "window_driver: no debug dialog\n");
      return 1;
    }
    if (command == "close-debug") {
      PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      return 0;
    }
    RECT rect{};
    GetWindowRect(dialog, &rect);
    std::printf("%ld %ld %ld %ld\n", rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    return 0;
  }
  HWND window = find_window(command == "wait" ? number : 5);
  if (!window) {
    std::fprintf(stderr, "window_driver: no operator window\n");
    return 1;
  }
  if (command == "redraw") {
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    return 0;
  }
  if (command == "close") return close_window(window);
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
    // Posted: a click that opens a modal dialog returns only when it closes.
    PostMessageW(control, BM_CLICK, 0, 0);
    return 0;
  }
  if (command == "text") {
    print_utf8(control_text(control));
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
