// Windows: the program directory comes from GetModuleFileNameW (the name may
// hold Chinese), and "c:\" is the real drive unless a test names a stand-in.

#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/host.h"
#include "platform/paths.h"

namespace platform {

namespace detail {

std::filesystem::path executable_directory() {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) {
      std::error_code error;
      return std::filesystem::current_path(error);
    }
    if (length < name.size()) {
      name.resize(length);
      return std::filesystem::path(name).parent_path();
    }
    name.resize(name.size() * 2);  // the name was cut: try a larger buffer
  }
}

// The real drive; only "c:" may be pointed at a stand-in folder by a test.
std::filesystem::path drive_root(char letter) {
  if (letter == 'c' || letter == 'C') return drive_c_root();
  return std::wstring{static_cast<wchar_t>(letter), L':', L'\\'};
}

}  // namespace detail

std::filesystem::path drive_c_root() {
  if (const wchar_t* drive = ::_wgetenv(L"TARNBECK_DRIVE_C"); drive && *drive) return drive;
  return L"C:\\";
}

}  // namespace platform
