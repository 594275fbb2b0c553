/*
 * Reads a file's identity and change stamps on Windows. It opens the file for attributes only,
 * sharing read, write and delete so other open handles do not block it. It takes the volume
 * serial, file index, size and last-write time from one query and the change time from a second.
 * It returns nothing for a file that cannot be opened, a failed query or a directory.
 */
#include "platform/file_version.h"

#include <windows.h>

namespace platform {
namespace {

// Joins the two 32-bit halves of a FILETIME into one signed count of 100-nanosecond ticks.
std::int64_t ticks(const FILETIME& t) {
  return static_cast<std::int64_t>((std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime);
}

}  // namespace

std::optional<FileVersion> file_version(const std::filesystem::path& file) {
  const HANDLE h = ::CreateFileW(file.wstring().c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO basic{};
  const bool read = ::GetFileInformationByHandle(h, &info) != 0 &&
                    ::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) != 0;
  ::CloseHandle(h);
  if (!read || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return std::nullopt;
  return FileVersion{info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
                     (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow, ticks(info.ftLastWriteTime),
                     basic.ChangeTime.QuadPart};
}

}  // namespace platform
