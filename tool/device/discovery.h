#pragma once
// Finding USB boot devices and giving them ports. The driver registers one
// device interface instance per device it has ever seen, under the interface
// class key of the registry; an instance whose Control\Linked value is
// nonzero is plugged in now. The tool lists the instances once at start-up,
// then polls their Linked values and keeps each present device on one of
// eight ports for as long as it stays linked.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/device_link.h"
#include "tool/device/device_context.h"
#include "wire/ports.h"

namespace tarnbeck {

inline constexpr std::string_view kDeviceInterfaceClass = "{198b2804-759e-4e55-afd9-9184d66f816a}";
inline constexpr std::string_view kDeviceClassKey =
    "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{198b2804-759e-4e55-afd9-9184d66f816a}\\";

// Device numbers run 1-128: the 129th registered instance is not served.
inline constexpr int kMaxDeviceInstances = 128;
// Symbolic links are read into an 80-byte buffer: 79 characters at most.
inline constexpr std::size_t kSymbolicLinkBuffer = 80;
// Subkey names are enumerated into a 260-byte buffer.
inline constexpr std::size_t kInstanceNameBuffer = 260;
// Attempts of open_device before it gives up.
inline constexpr int kOpenAttempts = 6;

struct DeviceInstance {
  std::string instance_key;   // class key + subkey name + "\"
  std::string link_key;       // instance_key + "#\"
  std::string control_key;    // link_key + "Control\"
  std::string symbolic_link;  // empty when missing or too long
};

struct PortSlot {
  std::string path;       // the instance's symbolic link
  int linked = 0;         // 0 or 1
  int device_number = 0;  // 1-128, 0 when never used
};

// The instance table and the port slots of one operator window. Used from
// the window thread only; a job copies its slot's path when it starts.
class DeviceDiscovery {
 public:
  // Clears the slots and lists the instances of the interface class. Shows
  // "ERROR::Please Delete some device driver!!" when more than 128 exist.
  void scan_device_classes();

  // Re-reads every instance's Linked value: a device keeps its slot while it
  // stays linked, a slot that lost its device keeps the device number (and
  // gets the device back when the same instance links again), and each newly
  // linked instance, in device-number order, takes the lowest slot that is
  // not linked. Instances beyond the eighth linked one get no slot.
  void update_slots();

  // update_slots, then the lowest linked slot: port (1-8) and path. 1 when
  // one is linked, else 0.
  int first_linked_port(int& port, std::string& path);

  const std::vector<DeviceInstance>& instances() const { return instances_; }
  const std::array<PortSlot, wire::kPortCount>& slots() const { return slots_; }

 private:
  bool instance_is_linked(int device_number) const;
  void assign_slot(int device_number);

  std::vector<DeviceInstance> instances_;
  std::array<PortSlot, wire::kPortCount> slots_{};
};

// Opens the device at path for the jobs: up to six attempts without delay,
// each failure shown as "Invalid handle!". Returns the handle, or -1 with the
// system error code of the last attempt in *system_error (when not null).
platform::DeviceHandle open_device_path(std::string_view path, int* system_error = nullptr);

// open_device_path on the context's device_path: 1 with `handle` set, -1
// after six failed attempts (the context has no field for the system error,
// so it goes to *system_error when asked for).
int open_device(DeviceContext& context, int* system_error = nullptr);

// Opens member `index` of the present devices of the interface class (the
// instances whose Linked value is nonzero, in enumeration order). Returns the
// handle, or -1 with a Windows system error code in *system_error.
platform::DeviceHandle open_device_by_index(int index, int* system_error = nullptr);

// Closes handle and sets it to -1: 1 when closed or already -1, -1 (handle
// unchanged) when closing failed.
int close_device_handle(platform::DeviceHandle& handle);

// close_device_handle on the context's handle.
int close_device(DeviceContext& context);

// The device path the card library is given: "SPEC::\\.\" followed by the
// symbolic link from "USB#Vid" on.
std::string card_library_path(std::string_view symbolic_link);

}  // namespace tarnbeck
