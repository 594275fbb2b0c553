// Windows: LoadLibrary and GetProcAddress. A library is looked up beside the
// executable first (by its full name, so a copy elsewhere on the search path
// never wins), then through the system's search order.

#include <windows.h>

#include <system_error>
#include <utility>

#include "platform/codepage.h"
#include "platform/dynamic_library.h"
#include "platform/paths.h"

namespace platform {
namespace {

// Formats the last Windows error as "error N: text" and trims the newline and blanks the system
// message ends with. It gives just "error N" when no message exists. It reads GetLastError first,
// so it belongs right after the failed call.
std::string last_loader_error() {
  const DWORD code = ::GetLastError();
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = "error " + std::to_string(code);
  if (length && text) {
    std::wstring_view view(text, length);
    while (!view.empty() && (view.back() == L'\n' || view.back() == L'\r' || view.back() == L' '))
      view.remove_suffix(1);
    message += ": " + wide_to_utf8(view);
  }
  if (text) ::LocalFree(text);
  return message;
}

HMODULE module_of(void* handle) { return static_cast<HMODULE>(handle); }

}  // namespace

DynamicLibrary::DynamicLibrary(std::string_view windows_name) { open(windows_name); }

DynamicLibrary::~DynamicLibrary() { close(); }

// The moved-from object keeps no handle, so its destructor frees nothing.
DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      path_(std::move(other.path_)),
      name_(std::move(other.name_)),
      error_(std::move(other.error_)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
  if (this != &other) {
    // Frees this object's own library before taking over the other's.
    close();
    handle_ = std::exchange(other.handle_, nullptr);
    path_ = std::move(other.path_);
    name_ = std::move(other.name_);
    error_ = std::move(other.error_);
  }
  return *this;
}

// The Windows name is the host name here.
std::string DynamicLibrary::host_file_name(std::string_view windows_name) { return std::string(windows_name); }

// A name with a slash or backslash is loaded as given. A bare name is tried in the program
// directory first, and a file there that fails to load stops the search with that error. Only when
// no such file exists is the system search order used, and path_ then holds just the bare name.
bool DynamicLibrary::open(std::string_view windows_name) {
  close();
  error_.clear();
  name_ = std::string(windows_name);
  if (windows_name.find_first_of("/\\") != std::string_view::npos) {
    const std::wstring wide = utf8_to_wide(windows_name);
    handle_ = ::LoadLibraryW(wide.c_str());
    if (!handle_) {
      error_ = "cannot load " + name_ + ": " + last_loader_error();
      return false;
    }
    path_ = std::filesystem::path(wide);
    return true;
  }

  const std::filesystem::path beside = program_directory() / utf8_to_wide(windows_name);
  std::error_code ignored;
  if (std::filesystem::exists(beside, ignored)) {
    handle_ = ::LoadLibraryW(beside.c_str());
    if (!handle_) {
      // Present but unusable: say so rather than silently taking another copy.
      error_ = "cannot load " + name_ + " (" + wide_to_utf8(beside.wstring()) + "): " + last_loader_error();
      return false;
    }
    path_ = beside;
    return true;
  }
  handle_ = ::LoadLibraryA(name_.c_str());
  if (!handle_) {
    error_ = "cannot load " + name_ + ": it is neither in " + wide_to_utf8(program_directory().wstring()) +
             " nor in the library search path (" + last_loader_error() + ")";
    return false;
  }
  path_ = std::filesystem::path(utf8_to_wide(windows_name));
  return true;
}

// Keeps name_ and error_, so later messages from symbol can still name the library.
void DynamicLibrary::close() {
  if (handle_) ::FreeLibrary(module_of(handle_));
  handle_ = nullptr;
  path_.clear();
}

// On failure this returns nullptr and puts the reason in error_. Callers cast the address to the
// entry point's real type.
void* DynamicLibrary::symbol(std::string_view name) {
  const std::string symbol_name(name);
  if (!handle_) {
    error_ = "cannot bind " + symbol_name + ": library " + (name_.empty() ? std::string("(none)") : name_) +
             " is not loaded";
    return nullptr;
  }
  void* address = reinterpret_cast<void*>(::GetProcAddress(module_of(handle_), symbol_name.c_str()));
  if (!address) {
    error_ = name_ + " (" + wide_to_utf8(path_.wstring()) + ") has no entry point " + symbol_name;
    return nullptr;
  }
  return address;
}

}  // namespace platform
