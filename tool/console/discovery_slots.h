/*
 * Adapts DeviceDiscovery to the DeviceSlots interface the dispatcher reads, forwarding the refresh
 * and copying each slot out.
 */
#pragma once
// Device discovery as the console's slot source.

#include "tool/console/core/device_slots.h"
#include "tool/console/core/port_status.h"
#include "tool/device/discovery.h"

namespace tarnbeck {

class DiscoverySlots final : public DeviceSlots {
 public:
  explicit DiscoverySlots(DeviceDiscovery& discovery) : discovery_(discovery) {}
  void update_slots() override { discovery_.update_slots(); }
  SlotView slot(int port) const override {
    const PortSlot& s = discovery_.slots().at(static_cast<std::size_t>(port));
    // Any nonzero linked value counts as linked; the path is copied into the view.
    return {s.linked != 0, s.path};
  }

 private:
  DeviceDiscovery& discovery_;
};


}  // namespace tarnbeck
