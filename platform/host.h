#pragma once
// Inside the platform layer: the few facts each host (posix/, win32/) finds
// its own way, used by the files shared by both.

#include <cstdint>
#include <filesystem>

#include "platform/clock.h"

namespace platform::detail {

// The folder of the running executable.
std::filesystem::path executable_directory();

// The folder a path starting "<letter>:" is rooted at.
std::filesystem::path drive_root(char letter);

// The wall clock broken down in local time, and the seconds since 1970
// counted in local time.
LocalTime host_local_time();
std::int64_t host_local_seconds_since_1970();

}  // namespace platform::detail
