#pragma once
// Makes a simulated device reachable through platform::device_open in this
// process, under a path, for as long as the registration lives.

#include <memory>
#include <string>

#include "sim/soc_device.h"

namespace qvsim {

class InProcessDevice {
 public:
  InProcessDevice(std::string path, std::shared_ptr<SocDevice> device);
  ~InProcessDevice();
  InProcessDevice(const InProcessDevice&) = delete;
  InProcessDevice& operator=(const InProcessDevice&) = delete;

  const std::string& path() const { return path_; }
  SocDevice& device() const { return *device_; }
  const std::shared_ptr<SocDevice>& shared() const { return device_; }

 private:
  std::string path_;
  std::shared_ptr<SocDevice> device_;
};

}  // namespace qvsim
