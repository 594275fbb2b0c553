// Where the qvsim program serves each simulated device: shared by the device
// link and the simulator, so both sides agree on the name.

#include <cstdio>
#include <cstdlib>

#include "platform/device_link.h"
#include "platform/registry.h"

namespace platform {

std::filesystem::path device_socket_directory() {
  if (const char* dir = std::getenv("QVSIM_SOCKET_DIR"); dir && *dir) return dir;
  return registry_root().parent_path() / "qvsim";
}

std::filesystem::path device_socket_path(std::string_view path) {
  // The registry root takes part in the name, so simulators publishing into
  // different registries never share a socket.
  const std::string key = registry_root().string() + '|' + normalise_device_path(path);
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : key) {
    hash ^= static_cast<std::uint8_t>(c);
    hash *= 0x100000001b3ull;
  }
  char name[32];
  std::snprintf(name, sizeof name, "%016llx.sock", static_cast<unsigned long long>(hash));
  return device_socket_directory() / name;
}

}  // namespace platform
