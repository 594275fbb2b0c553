// Windows: every path goes to the driver, unless the test set-up names the
// simulator's loopback endpoint.

#include <cstdlib>

#include "platform/device_link_connection.h"
#include "platform/tcp_endpoint.h"

namespace platform::detail {

std::unique_ptr<DeviceConnection> open_host_device(std::string_view path, int* system_error) {
  if (const char* endpoint = std::getenv("TARNBECK_DEVICE_TCP"); endpoint && *endpoint)
    return open_simulator_socket(path, system_error);
  return open_device_file(path, system_error);
}

}  // namespace platform::detail
