// Simulated devices served by the qvsim program over Unix-domain sockets.

#include "platform/device_link.h"
#include "platform/device_link_connection.h"

namespace platform::detail {

std::unique_ptr<DeviceConnection> open_simulator_socket(std::string_view, int* system_error) {
  if (system_error) *system_error = device_error_file_not_found;
  return nullptr;
}

}  // namespace platform::detail
