/*
 * Finds the port-th linked device instance under one registry device-class key and turns its
 * SymbolicLink value into a "SPEC::" path.
 */
#include "tools/kavix-probe/device_paths.h"

#include "platform/codepage.h"
#include "platform/registry.h"

namespace kavix_probe {

namespace {

constexpr const char* kDeviceClassesKey =
    "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{198b2804-759e-4e55-afd9-9184d66f816a}";
constexpr std::string_view kWin32Prefix = "\\\\?\\";
constexpr std::string_view kDevicePrefix = "\\\\.\\";

}  // namespace

std::optional<std::wstring> soc_card_path(unsigned port) {
  unsigned linked = 0;
  for (const std::string& instance : platform::registry_enum_subkeys(kDeviceClassesKey)) {
    const std::string key = std::string(kDeviceClassesKey) + "\\" + instance + "\\#";
    const std::optional<std::uint32_t> is_linked = platform::registry_read_dword(key + "\\Control", "Linked");
    // Instances whose Linked value is missing or zero are skipped before numbering. With instances
    // A linked, B unlinked and C linked, port 1 selects C.
    if (!is_linked || *is_linked == 0) continue;
    // The post-increment compares first and counts second, so port 0 is the first linked instance.
    if (linked++ != port) continue;
    std::optional<std::string> link = platform::registry_read_string(key, "SymbolicLink");
    // A matching instance without SymbolicLink ends the search; later instances are not tried.
    if (!link) return std::nullopt;
    // Either prefix is stripped and "\\.\" is put back, so both forms end as "\\.\<link>".
    if (link->starts_with(kWin32Prefix)) link->erase(0, kWin32Prefix.size());
    else if (link->starts_with(kDevicePrefix)) link->erase(0, kDevicePrefix.size());
    return L"SPEC::" + platform::utf8_to_wide(std::string(kDevicePrefix) + *link);
  }
  return std::nullopt;
}

}  // namespace kavix_probe
