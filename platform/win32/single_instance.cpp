// Windows: the named mutex itself. The first holder creates it; a second
// copy of the program finds it already there. The system drops it when the
// last handle closes, also when the holder crashes.

#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/codepage.h"
#include "platform/single_instance.h"

namespace platform {
namespace {

bool is_lock_name_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == ' ';
}

// Windows handles are 32-bit values even in 64-bit processes, so one fits
// the int the lock keeps.
int to_int(HANDLE h) { return static_cast<int>(reinterpret_cast<std::intptr_t>(h)); }
HANDLE to_handle(int value) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(value)); }

}  // namespace

std::filesystem::path runtime_directory() {
  std::filesystem::path directory;
  if (const wchar_t* local = ::_wgetenv(L"LOCALAPPDATA"); local && *local) {
    directory = std::filesystem::path(local) / L"tarnbeck";
  } else {
    wchar_t temporary[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH + 1, temporary);
    directory = std::filesystem::path(temporary) / L"tarnbeck";
  }
  std::error_code ignored;
  std::filesystem::create_directories(directory, ignored);
  return directory;
}

std::filesystem::path SingleInstanceLock::lock_file_for(std::string_view name) {
  std::string file_name;
  for (const char c : name) file_name.push_back(is_lock_name_character(c) ? c : '_');
  if (file_name.empty() || file_name.front() == '.') file_name = std::string(1, '_') + file_name;
  return runtime_directory() / (file_name + ".lock");
}

SingleInstanceLock::SingleInstanceLock(std::string_view name) {
  const std::wstring mutex_name = utf8_to_wide(name);
  const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, mutex_name.c_str());
  if (!mutex) return;
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(mutex);
    return;
  }
  fd_ = to_int(mutex);
}

SingleInstanceLock::~SingleInstanceLock() { release(); }

void SingleInstanceLock::release() {
  if (fd_ < 0) return;
  ::CloseHandle(to_handle(fd_));
  fd_ = -1;
}

}  // namespace platform
