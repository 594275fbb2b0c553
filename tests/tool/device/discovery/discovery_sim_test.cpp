// Devices published by the simulator are found, given ports and opened over
// its sockets, as the operator window finds real ones.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/device_link.h"
#include "platform/message_box.h"
#include "sim/port_bay.h"
#include "tool/device/discovery.h"

namespace tarnbeck {
namespace {

// Points the registry and the simulator's socket directory at a fresh temporary directory for one
// test. It removes both variables and the directory tree afterwards, so tests do not see each
// other's devices.
class TempRuntime {
 public:
  TempRuntime() {
    char pattern[] = "/tmp/tarnbeck-disc-XXXXXX";
    // mkdtemp fills in the X's of the buffer in place. The resulting path is copied into dir_
    // before the buffer goes out of scope.
    dir_ = ::mkdtemp(pattern);
    ::setenv("TARNBECK_REGISTRY", (dir_ / "registry").c_str(), 1);
    ::setenv("QVSIM_SOCKET_DIR", (dir_ / "sockets").c_str(), 1);
  }
  ~TempRuntime() {
    ::unsetenv("TARNBECK_REGISTRY");
    ::unsetenv("QVSIM_SOCKET_DIR");
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

 private:
  std::filesystem::path dir_;
};

// Sends control code 0x220000 with two 512-byte buffers. It returns the first eight output bytes
// as text, or "failed" when the control call fails.
std::string cpu_answer(platform::DeviceHandle handle) {
  std::array<std::uint8_t, 512> in{};
  std::array<std::uint8_t, 512> out{};
  if (!platform::device_control(handle, 0x220000, in.data(), out.data())) return "failed";
  return std::string(reinterpret_cast<const char*>(out.data()), 8);
}

TEST(DiscoveryWithSimulator, FindsPortsAndOpensPublishedDevices) {
  TempRuntime runtime;
  qvsim::BayOptions options;
  options.instances = 3;
  qvsim::PortBay bay(options);
  ASSERT_EQ(bay.start(), "");

  DeviceDiscovery discovery;
  discovery.scan_device_classes();
  ASSERT_EQ(discovery.instances().size(), 3u);
  EXPECT_EQ(discovery.instances()[1].symbolic_link, bay.instance(1).symbolic_link);

  // Both instances are plugged before a single poll, so slots are filled in device-number order,
  // not plug order. Instance 1 has device number 2 and takes slot 0.
  ASSERT_EQ(bay.plug(2), "");
  ASSERT_EQ(bay.plug(1), "");
  discovery.update_slots();
  EXPECT_EQ(discovery.slots()[0].device_number, 2);
  EXPECT_EQ(discovery.slots()[1].device_number, 3);
  EXPECT_EQ(discovery.slots()[2].linked, 0);

  for (int port = 0; port < 2; ++port) {
    DeviceContext context;
    context.device_path = discovery.slots()[static_cast<std::size_t>(port)].path;
    ASSERT_EQ(open_device(context), 1);
    EXPECT_EQ(cpu_answer(context.handle), "QV6430V1");
    EXPECT_EQ(close_device(context), 1);
  }
  int error = 0;
  platform::DeviceHandle by_index = open_device_by_index(1, &error);  // the second present device
  ASSERT_NE(by_index, -1);
  EXPECT_EQ(cpu_answer(by_index), "QV6430V1");
  EXPECT_EQ(close_device_handle(by_index), 1);

  // Slot 0 loses its link, so the first linked port is the second slot, reported as port 2.
  ASSERT_EQ(bay.unplug(1), "");
  int port = 0;
  std::string path;
  ASSERT_EQ(discovery.first_linked_port(port, path), 1);
  EXPECT_EQ(port, 2);
  EXPECT_EQ(path, bay.instance(2).symbolic_link);
  EXPECT_EQ(discovery.slots()[0].linked, 0);
}

}  // namespace
}  // namespace tarnbeck
