/*
 * Ties a device's registration under a path to this object's lifetime; copying is deleted, so only
 * one object unregisters it.
 */
#include "sim/in_process.h"

#include "platform/device_link.h"

namespace qvsim {

InProcessDevice::InProcessDevice(std::string path, std::shared_ptr<SocDevice> device)
    : path_(std::move(path)), device_(std::move(device)) {
  platform::register_device_endpoint(path_, device_);
}

InProcessDevice::~InProcessDevice() { platform::unregister_device_endpoint(path_); }

}  // namespace qvsim
