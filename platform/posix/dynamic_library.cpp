/*
 * Loads shared libraries named the Windows way and looks up their symbols with dlopen and dlsym. A
 * name containing '/' is loaded directly; any other name becomes a lib*.so file name, tried first
 * beside the executable and then through the loader's search path. Failures never throw: they
 * leave the handle null and a readable reason in error_, which symbol() also fills.
 */
#include "platform/dynamic_library.h"

#include <dlfcn.h>

#include <system_error>
#include <utility>

#include "platform/paths.h"

namespace platform {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::string last_loader_error() {
  const char* text = ::dlerror();
  return text ? text : "unknown loader error";
}

}  // namespace

// Failure is not thrown; it is recorded in error_ with a null handle.
DynamicLibrary::DynamicLibrary(std::string_view windows_name) { open(windows_name); }

DynamicLibrary::~DynamicLibrary() { close(); }

// Nulling the source handle keeps its destructor from calling dlclose on the library now owned
// here.
DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      path_(std::move(other.path_)),
      name_(std::move(other.name_)),
      error_(std::move(other.error_)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, nullptr);
    path_ = std::move(other.path_);
    name_ = std::move(other.name_);
    error_ = std::move(other.error_);
  }
  return *this;
}

// "Foo.DLL" becomes "libfoo.so" and "foo" becomes "libfoo.so"; a name already like "libbar.so" or
// "libbar.so.1" (in any case) is returned unchanged, keeping its case.
std::string DynamicLibrary::host_file_name(std::string_view windows_name) {
  const std::string name = lowered(windows_name);
  if (name.starts_with("lib") && (name.ends_with(".so") || name.find(".so.") != std::string::npos))
    return std::string(windows_name);
  std::string stem = name;
  if (stem.ends_with(".dll")) stem.resize(stem.size() - 4);
  return "lib" + stem + ".so";
}

bool DynamicLibrary::open(std::string_view windows_name) {
  close();
  error_.clear();
  name_ = std::string(windows_name);
  if (windows_name.find('/') != std::string_view::npos) {
    handle_ = ::dlopen(name_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
      error_ = "cannot load " + name_ + ": " + last_loader_error();
      return false;
    }
    path_ = name_;
    return true;
  }

  const std::string file_name = host_file_name(windows_name);
  const std::filesystem::path beside = program_directory() / file_name;
  std::error_code ignored;
  // An existing file beside the executable wins over the search path, even if loading it then
  // fails.
  if (std::filesystem::exists(beside, ignored)) {
    handle_ = ::dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
      // Present but unusable: say so rather than silently taking another copy.
      error_ = "cannot load " + name_ + " (" + beside.string() + "): " + last_loader_error();
      return false;
    }
    path_ = beside;
    return true;
  }
  handle_ = ::dlopen(file_name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    error_ = "cannot load " + name_ + ": " + file_name + " is neither in " + program_directory().string() +
             " nor in the library search path (" + last_loader_error() + ")";
    return false;
  }
  path_ = file_name;
  return true;
}

// name_ and error_ survive, so a later symbol() can still say which library is missing.
void DynamicLibrary::close() {
  if (handle_) ::dlclose(handle_);
  handle_ = nullptr;
  path_.clear();
}

void* DynamicLibrary::symbol(std::string_view name) {
  const std::string symbol_name(name);
  if (!handle_) {
    error_ = "cannot bind " + symbol_name + ": library " + (name_.empty() ? std::string("(none)") : name_) +
             " is not loaded";
    return nullptr;
  }
  ::dlerror();
  void* address = ::dlsym(handle_, symbol_name.c_str());
  if (!address) {
    error_ = name_ + " (" + path_.string() + ") has no entry point " + symbol_name;
    return nullptr;
  }
  return address;
}

}  // namespace platform
