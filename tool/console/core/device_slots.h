#pragma once
// What the dispatcher needs of device discovery: one refresh of the eight port
// slots per tick, then each slot's link state and device path.

#include <string>

namespace tarnbeck {

struct SlotView {
  bool linked = false;
  std::string path;  // the instance's symbolic link
};

class DeviceSlots {
 public:
  virtual ~DeviceSlots() = default;
  virtual void update_slots() = 0;
  virtual SlotView slot(int port) const = 0;
};

}  // namespace tarnbeck
