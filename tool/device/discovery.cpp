/*
 * Builds a table of the driver's registered device interface instances from the registry and maps
 * the linked ones onto the fixed array of port slots. The file also has free functions that open,
 * close and name a device by its symbolic link. scan_device_classes must run first: it fills
 * instances_ and clears slots_, and the device numbers held in slots are 1-based indexes into that
 * table. update_slots and first_linked_port re-read every Control\Linked value on each call, so
 * the slots follow plug and unplug without a rescan. open_device_by_index walks the registry
 * itself and uses neither the table nor the slots.
 */
#include "tool/device/discovery.h"

#include <algorithm>
#include <cctype>

#include "platform/message_box.h"
#include "platform/registry.h"
#include "wire/ports.h"

namespace tarnbeck {
namespace {

// Reported by open_device_by_index when the index is negative, when too few instances are linked,
// or when the chosen instance has no SymbolicLink value.
constexpr int kErrorNoMoreItems = 259;  // ERROR_NO_MORE_ITEMS

// The symbolic link of an instance's link key, as an 80-byte buffer holds it:
// a longer value does not fit and counts as missing.
std::string read_symbolic_link(const std::string& link_key) {
  auto link = platform::registry_read_string(link_key, "SymbolicLink");
  if (!link || link->size() >= kSymbolicLinkBuffer) return {};
  return *link;
}

// Only a present key with a nonzero Linked DWORD counts as plugged in; a missing key, a missing
// value or zero all give false.
bool control_key_linked(const std::string& control_key) {
  if (!platform::registry_key_exists(control_key)) return false;
  const auto linked = platform::registry_read_dword(control_key, "Linked");
  return linked && *linked != 0;
}

std::size_t find_ignoring_case(std::string_view text, std::string_view what) {
  const auto it = std::search(text.begin(), text.end(), what.begin(), what.end(), [](char a, char b) {
    // tolower gets unsigned char so bytes above 0x7F stay defined; an empty needle matches at 0.
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
  return it == text.end() ? std::string_view::npos : static_cast<std::size_t>(it - text.begin());
}

}  // namespace

void DeviceDiscovery::scan_device_classes() {
  // Slots hold device numbers into the old table, so they are reset before the table is rebuilt.
  slots_.fill(PortSlot{});
  instances_.clear();
  const std::vector<std::string> names = platform::registry_enum_subkeys(kDeviceClassKey);
  for (const std::string& name : names) {
    if (instances_.size() == kMaxDeviceInstances) {
      platform::message_box("ERROR::Please Delete some device driver!!");
      break;
    }
    // A name too long for the buffer ends the scan, so no later subkey is listed either.
    if (name.size() >= kInstanceNameBuffer) break;  // the enumeration fails on it
    DeviceInstance instance;
    instance.instance_key = std::string(kDeviceClassKey) + name + "\\";
    instance.link_key = instance.instance_key + "#\\";
    instance.control_key = instance.link_key + "Control\\";
    instance.symbolic_link = read_symbolic_link(instance.link_key);
    instances_.push_back(std::move(instance));
  }
}

bool DeviceDiscovery::instance_is_linked(int device_number) const {
  // Device number 0 marks a slot never used and comes out here as not linked.
  if (device_number < 1 || device_number > static_cast<int>(instances_.size())) return false;
  return control_key_linked(instances_[static_cast<std::size_t>(device_number - 1)].control_key);
}

void DeviceDiscovery::assign_slot(int device_number) {
  const std::string& link = instances_[static_cast<std::size_t>(device_number - 1)].symbolic_link;
  auto slot = std::find_if(slots_.begin(), slots_.end(),
                           [&](const PortSlot& s) { return s.device_number == device_number; });
  // A device already holding a slot keeps it; otherwise it takes the lowest slot not linked now,
  // even one still carrying an unplugged device's number, which that device then loses.
  if (slot == slots_.end()) {
    slot = std::find_if(slots_.begin(), slots_.end(), [](const PortSlot& s) { return s.linked == 0; });
    if (slot == slots_.end()) return;  // more than eight devices: no port for this one
    slot->device_number = device_number;
  }
  slot->path = link;
  slot->linked = 1;
}

void DeviceDiscovery::update_slots() {
  // Refreshing every slot first frees the slots of unplugged devices before any newly linked
  // device looks for one.
  for (PortSlot& slot : slots_) slot.linked = instance_is_linked(slot.device_number) ? 1 : 0;
  for (int number = 1; number <= static_cast<int>(instances_.size()); ++number)
    if (instance_is_linked(number)) assign_slot(number);
}

int DeviceDiscovery::first_linked_port(int& port, std::string& path) {
  update_slots();
  for (int i = 0; i < wire::kPortCount; ++i) {
    const PortSlot& slot = slots_[static_cast<std::size_t>(i)];
    if (slot.linked) {
      port = i + 1;
      path = slot.path;
      return 1;
    }
  }
  return 0;
}

platform::DeviceHandle open_device_path(std::string_view path, int* system_error) {
  int error = 0;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    const platform::DeviceHandle handle = platform::device_open(path, &error);
    if (handle != platform::invalid_device_handle) {
      if (system_error) *system_error = 0;
      return handle;
    }
    // Each failed attempt blocks on a message box, and the next attempt follows with no delay.
    platform::message_box("Invalid handle!");
  }
  if (system_error) *system_error = error;
  return platform::invalid_device_handle;
}

int open_device(DeviceContext& context, int* system_error) {
  const platform::DeviceHandle handle = open_device_path(context.device_path, system_error);
  if (handle == platform::invalid_device_handle) return -1;
  context.handle = handle;
  return 1;
}

platform::DeviceHandle open_device_by_index(int index, int* system_error) {
  int error = kErrorNoMoreItems;
  if (index >= 0) {
    int present = 0;
    for (const std::string& name : platform::registry_enum_subkeys(kDeviceClassKey)) {
      const std::string link_key = std::string(kDeviceClassKey) + name + "\\#\\";
      // The index counts linked instances only, from 0: with A and C linked and B not, index 1
      // opens C.
      if (!control_key_linked(link_key + "Control\\")) continue;
      if (present++ != index) continue;
      const auto link = platform::registry_read_string(link_key, "SymbolicLink");
      if (!link) break;
      const platform::DeviceHandle handle = platform::device_open(*link, &error);
      if (system_error) *system_error = handle == platform::invalid_device_handle ? error : 0;
      return handle;
    }
  }
  if (system_error) *system_error = error;
  return platform::invalid_device_handle;
}

int close_device_handle(platform::DeviceHandle& handle) {
  // A handle that is already closed succeeds without a close call; a failed close leaves the
  // handle as it was.
  if (handle == platform::invalid_device_handle) return 1;
  if (!platform::device_close(handle)) return -1;
  handle = platform::invalid_device_handle;
  return 1;
}

int close_device(DeviceContext& context) { return close_device_handle(context.handle); }

std::string card_library_path(std::string_view symbolic_link) {
  // Example: \\?\USB#Vid_x#y gives SPEC::\\.\USB#Vid_x#y, because the copy starts at the match and
  // drops the prefix.
  std::size_t from = find_ignoring_case(symbolic_link, "USB#Vid");
  if (from == std::string_view::npos) {
    // Not a USB instance path: keep it whole, without its "\\?\" prefix.
    from = symbolic_link.substr(0, 4) == "\\\\?\\" ? 4 : 0;
  }
  return std::string("SPEC::\\\\.\\") + std::string(symbolic_link.substr(from));
}

}  // namespace tarnbeck
