// Windows: whole-file reads with CreateFileW/ReadFile, and atomic replacement
// by a flushed temporary file moved over the target with MoveFileExW. Names
// are wide, so Chinese file names work whatever the ANSI code page.

#include <windows.h>

#include <atomic>
#include <string>

#include "platform/file_io.h"

namespace platform {
namespace {

// Closes its handle on destruction unless it is already invalid. close_checked reports the result
// of closing, so a failed final write-back can fail the whole replacement.
class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (valid()) ::CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }
  bool close_checked() {
    const HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return ::CloseHandle(h) != 0;
  }

 private:
  HANDLE h_;
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool write_all(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

// Names a dot-prefixed temporary beside the target, for example ".data.txt.tmp.1234.0" for
// data.txt in process 1234. The process id and the process-wide counter keep writers in this and
// other processes from choosing the same name.
std::filesystem::path temporary_sibling(const std::filesystem::path& file) {
  static std::atomic<unsigned long> counter{0};
  std::wstring name = L"." + file.filename().wstring() + L".tmp." + std::to_wstring(::GetCurrentProcessId()) +
                      L"." + std::to_wstring(counter.fetch_add(1, std::memory_order_relaxed));
  return file.parent_path() / name;
}

}  // namespace

// A missing file or folder gives missing, and any other open or read error gives failed with
// `bytes` emptied. It reads until ReadFile returns zero bytes, so data added after the size query
// is still read.
ReadStatus read_whole_file(const std::filesystem::path& file, std::string& bytes) {
  bytes.clear();
  Handle h(::CreateFileW(file.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr));
  if (!h.valid()) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ReadStatus::missing
                                                                          : ReadStatus::failed;
  }
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(h.get(), &size) && size.QuadPart > 0) bytes.reserve(static_cast<std::size_t>(size.QuadPart));
  char chunk[16384];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(h.get(), chunk, sizeof chunk, &n, nullptr)) {
      bytes.clear();
      return ReadStatus::failed;
    }
    if (n == 0) break;
    bytes.append(chunk, n);
  }
  return ReadStatus::ok;
}

bool replace_file_atomically(const std::filesystem::path& file, std::string_view bytes) {
  const std::filesystem::path temporary = temporary_sibling(file);
  // CREATE_NEW fails instead of reusing a leftover file of the same name.
  Handle h(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return false;
  // The data is flushed and the handle closed before the move, so the target only ever shows a
  // complete file. On any failure the temporary is deleted and the target is left as it was.
  bool ok = write_all(h.get(), bytes) && ::FlushFileBuffers(h.get());
  ok = h.close_checked() && ok;
  ok = ok && ::MoveFileExW(temporary.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!ok) ::DeleteFileW(temporary.c_str());
  return ok;
}

}  // namespace platform
