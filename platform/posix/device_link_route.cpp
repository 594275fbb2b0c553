// Linux: device files under /dev are real card readers; every other path is a
// device of the qvsim program.

#include "platform/device_link_connection.h"

namespace platform::detail {

std::unique_ptr<DeviceConnection> open_host_device(std::string_view path, int* system_error) {
  if (path.starts_with("/dev/")) return open_device_file(path, system_error);
  return open_simulator_socket(path, system_error);
}

}  // namespace platform::detail
