#pragma once
// The symbolic link of the first linked boot device in the registry the
// simulator writes, and the card library's path for it.

#include <optional>
#include <string>

#include "platform/registry.h"

namespace e2e_kavix {

inline constexpr const char* kDeviceClassesKey =
    "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{198b2804-759e-4e55-afd9-9184d66f816a}";

inline std::optional<std::string> first_linked_device() {
  for (const std::string& instance : platform::registry_enum_subkeys(kDeviceClassesKey)) {
    const std::string key = std::string(kDeviceClassesKey) + "\\" + instance + "\\#";
    const auto linked = platform::registry_read_dword(key + "\\Control", "Linked");
    if (linked && *linked != 0) return platform::registry_read_string(key, "SymbolicLink");
  }
  return std::nullopt;
}

// "SPEC::\\.\" + the link from "USB#Vid" on, as the operator program builds it.
inline std::string library_path_of(const std::string& link) {
  const std::size_t usb = link.find("USB#Vid");
  return "SPEC::\\\\.\\" + (usb == std::string::npos ? link : link.substr(usb));
}

}  // namespace e2e_kavix
