#pragma once
// An in-process device that records every call the disk back ends make, in
// order, and serves sector data from a small sparse store. It stands in
// where the simulator has no model for a case (refused requests, SCSI status
// bytes).

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/device_link.h"

namespace plessa::test {

struct DeviceCall {
  std::string kind;  // "control", "write", "read", "scsi"
  std::uint32_t code = 0;      // control code, or the SCSI operation
  std::uint32_t argument = 0;  // control argument word, or the SCSI lba
  std::size_t size = 0;        // bytes moved
  std::vector<std::uint8_t> cdb;
  bool data_in = false;
  bool operator==(const DeviceCall&) const = default;
};

class RecordingDevice : public platform::DeviceEndpoint {
 public:
  std::uint32_t refused_control_code = 0;  // a control request with this code fails
  bool refuse_scsi = false;
  bool refuse_write = false;  // a bulk write fails (the data never arrives)
  std::uint8_t scsi_status = 0;

  bool control(std::uint32_t code, const std::uint8_t* in512, std::uint8_t*) override {
    std::lock_guard lock(mutex_);
    const std::uint32_t argument = in512[0] | in512[1] << 8 | in512[2] << 16 | static_cast<std::uint32_t>(in512[3]) << 24;
    calls_.push_back({"control", code, argument, 0, {}, false});
    return code != refused_control_code;
  }
  bool write(const void* data, std::size_t size) override {
    std::lock_guard lock(mutex_);
    calls_.push_back({"write", 0, 0, size, {}, false});
    if (refuse_write) return false;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    written_.assign(bytes, bytes + size);
    return true;
  }
  bool read(void* data, std::size_t size) override {
    std::lock_guard lock(mutex_);
    calls_.push_back({"read", 0, 0, size, {}, false});
    std::memset(data, 0xA5, size);
    return true;
  }
  bool scsi(const std::uint8_t* cdb, std::size_t cdb_length, void* data, std::size_t data_length, bool data_in,
            std::uint8_t* status) override {
    std::lock_guard lock(mutex_);
    const std::uint32_t lba = cdb[2] << 24 | cdb[3] << 16 | cdb[4] << 8 | cdb[5];
    calls_.push_back({"scsi", cdb[0], lba, data_length, std::vector<std::uint8_t>(cdb, cdb + cdb_length), data_in});
    if (refuse_scsi) return false;
    if (data_in) std::memset(data, 0x5A, data_length);
    else written_.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + data_length);
    *status = scsi_status;
    return true;
  }

  std::vector<DeviceCall> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<std::uint8_t> written() const {
    std::lock_guard lock(mutex_);
    return written_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<DeviceCall> calls_;
  std::vector<std::uint8_t> written_;
};

// Registers a recording device under a path for the life of the object.
class RegisteredDevice {
 public:
  explicit RegisteredDevice(std::string path)
      : path_(std::move(path)), device_(std::make_shared<RecordingDevice>()) {
    platform::register_device_endpoint(path_, device_);
  }
  ~RegisteredDevice() { platform::unregister_device_endpoint(path_); }
  RecordingDevice& operator*() const { return *device_; }
  RecordingDevice* operator->() const { return device_.get(); }

 private:
  std::string path_;
  std::shared_ptr<RecordingDevice> device_;
};

}  // namespace plessa::test
