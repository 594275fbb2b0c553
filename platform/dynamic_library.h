#pragma once
// Loading a shared library by its Windows name and binding entry points by
// name: "Plessa.dll" is looked up as libplessa.so beside the executable
// first, then through the standard dynamic-loader search.

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  // Same as open(windows_name); check is_open() / error().
  explicit DynamicLibrary(std::string_view windows_name);
  ~DynamicLibrary();
  DynamicLibrary(DynamicLibrary&& other) noexcept;
  DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // The host file name for a Windows library name: lower-cased stem, "lib"
  // prefix, ".so" ("Plessa.dll" -> "libplessa.so"). A name that already looks
  // like a host name (starts with "lib" and ends in ".so") is kept.
  static std::string host_file_name(std::string_view windows_name);

  // Opens the library (closing any previous one). A name containing '/' is
  // opened as that path only. Returns false and sets error() when it cannot
  // be loaded.
  bool open(std::string_view windows_name);
  void close();
  bool is_open() const { return handle_ != nullptr; }

  // The address of the exported symbol `name`, or nullptr (and error() says
  // which symbol of which library is missing).
  void* symbol(std::string_view name);

  // symbol() cast to a function pointer type: lib.function<int(int)>("f").
  template <typename Signature>
  Signature* function(std::string_view name) {
    return reinterpret_cast<Signature*>(symbol(name));
  }

  // The path the library was loaded from (empty when not open).
  const std::filesystem::path& path() const { return path_; }
  // Why the last open() or symbol() failed, naming the library or symbol.
  const std::string& error() const { return error_; }

 private:
  void* handle_ = nullptr;
  std::filesystem::path path_;
  std::string name_;
  std::string error_;
};

}  // namespace platform
