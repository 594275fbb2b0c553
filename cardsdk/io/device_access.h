#pragma once
// Device handles of the disk back ends, over the platform device link.

#include <cstdint>
#include <string>

#include "cardsdk/io/scsi_request.h"
#include "platform/device_link.h"

namespace plessa {

// Closes `handle` if open, then opens `path` (wide text) into it; throws the
// open failure naming `path`.
void open_device_path(platform::DeviceHandle& handle, const std::wstring& path);
// Closes `handle` if open and marks it invalid.
void close_device_handle(platform::DeviceHandle& handle);

// One pass-through request; true when it was delivered and answered, with
// the SCSI status byte in `scsi_status`.
bool send_scsi_request(platform::DeviceHandle handle, const ScsiRequestBlock& request, std::uint8_t* scsi_status);

}  // namespace plessa
