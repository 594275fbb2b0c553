/*
 * Tests the simulator's device link. Endpoints are registered under a path and reached through
 * platform::device_open and the handle calls. The same registration is found whatever the letter
 * case and whether the path carries a "\\?\" prefix, a "\\.\" prefix or none. CountingEndpoint
 * counts controls, written bytes and closes, so a test can see which calls reach the endpoint and
 * which the link refuses. The link refuses unknown paths, null buffers and closed or invalid
 * handles. A handle stays usable after its InProcessDevice registration is destroyed, and it fails
 * once the device is unplugged.
 */
#include "platform/device_link.h"

#include <gtest/gtest.h>

#include <atomic>

#include "sim/in_process.h"
#include "tests/sim/host.h"

namespace qvsim {
namespace {

// An endpoint that counts what reaches it.
class CountingEndpoint final : public platform::DeviceEndpoint {
 public:
  bool control(std::uint32_t code, const std::uint8_t* in, std::uint8_t* out) override {
    ++controls;
    // Echoes the low byte of the code and in[0], so a test can see that both reached the endpoint.
    // For example, code 0x220004 with in[0] = 7 answers 04 07.
    out[0] = static_cast<std::uint8_t>(code);
    out[1] = in[0];
    return true;
  }
  bool write(const void*, std::size_t size) override {
    // Counts the bytes written and keeps no data.
    written += size;
    return true;
  }
  bool read(void* data, std::size_t size) override {
    // Every read returns 0x5A bytes.
    std::memset(data, 0x5A, size);
    return true;
  }
  void close() override { ++closes; }
  std::atomic<int> controls{0}, closes{0};
  std::atomic<std::size_t> written{0};
};

// The three spellings differ in prefix and in the case of letters and hex digits, yet all open the
// one registration. Each Host closes its handle when it leaves scope at the end of its loop pass,
// hence three closes.
TEST(DeviceLink, PathsCompareLikeWindowsDevicePaths) {
  auto endpoint = std::make_shared<CountingEndpoint>();
  platform::register_device_endpoint("\\\\?\\USB#Vid_AbCd&Pid_0001#7&1#{198b2804-759e-4e55-afd9-9184d66f816a}",
                                     endpoint);
  for (const char* path : {"\\\\?\\USB#Vid_AbCd&Pid_0001#7&1#{198b2804-759e-4e55-afd9-9184d66f816a}",
                           "\\\\.\\usb#vid_abcd&pid_0001#7&1#{198B2804-759E-4E55-AFD9-9184D66F816A}",
                           "USB#VID_ABCD&PID_0001#7&1#{198b2804-759e-4e55-afd9-9184d66f816a}"}) {
    test::Host host(path);
    EXPECT_TRUE(host.is_open()) << path;
    EXPECT_EQ(host.open_error(), 0);
  }
  EXPECT_EQ(endpoint->closes, 3);
  // Removing the registration works with a lowercase path that has no prefix. The second call
  // returns false because nothing is registered any more.
  EXPECT_TRUE(platform::unregister_device_endpoint("usb#vid_abcd&pid_0001#7&1#{198b2804-759e-4e55-afd9-9184d66f816a}"));
  EXPECT_FALSE(platform::unregister_device_endpoint("usb#vid_abcd&pid_0001#7&1#{198b2804-759e-4e55-afd9-9184d66f816a}"));
}

TEST(DeviceLink, UnknownPathsAndClosedHandlesFail) {
  ::setenv("QVSIM_SOCKET_DIR", ::testing::TempDir().c_str(), 1);
  int error = 0;
  // An unknown path reports device_error_file_not_found through the error pointer.
  EXPECT_EQ(platform::device_open("\\\\?\\USB#Vid_0000#nothing-here", &error), platform::invalid_device_handle);
  EXPECT_EQ(error, platform::device_error_file_not_found);
  // A null error pointer is accepted, and the open still fails for an empty path.
  EXPECT_EQ(platform::device_open("", nullptr), platform::invalid_device_handle);
  EXPECT_EQ(platform::device_open("/dev/qvsim-no-such-device", &error), platform::invalid_device_handle);
  EXPECT_EQ(error, platform::device_error_file_not_found);

  auto endpoint = std::make_shared<CountingEndpoint>();
  platform::register_device_endpoint("dev-a", endpoint);
  const platform::DeviceHandle handle = platform::device_open("dev-a", nullptr);
  ASSERT_NE(handle, platform::invalid_device_handle);
  // in[0] is 7 and every other byte is zero.
  std::uint8_t in[512] = {7}, out[512] = {};
  EXPECT_TRUE(platform::device_control(handle, 0x220004, in, out));
  EXPECT_EQ(out[0], 0x04);
  EXPECT_EQ(out[1], 7);
  // A null in or out buffer is refused before the endpoint is called, which keeps controls at 1
  // below.
  EXPECT_FALSE(platform::device_control(handle, 0x220004, nullptr, out));
  EXPECT_FALSE(platform::device_control(handle, 0x220004, in, nullptr));
  EXPECT_TRUE(platform::device_close(handle));
  // A second close of the same handle fails. After the first close, control, write and read on
  // that handle all fail.
  EXPECT_FALSE(platform::device_close(handle));
  EXPECT_FALSE(platform::device_control(handle, 0x220004, in, out));
  EXPECT_FALSE(platform::device_write(handle, in, 1));
  EXPECT_FALSE(platform::device_read(handle, out, 1));
  EXPECT_FALSE(platform::device_control(platform::invalid_device_handle, 0x220004, in, out));
  EXPECT_EQ(endpoint->controls, 1);

  const platform::DeviceHandle next = platform::device_open("dev-a", nullptr);
  // Reopening gives a new handle value, so a stale copy of the old handle cannot reach the new
  // open.
  EXPECT_NE(next, handle) << "handles are not reused";
  EXPECT_TRUE(platform::device_close(next));
  platform::unregister_device_endpoint("dev-a");
}

TEST(DeviceLink, OpenHandleOutlivesItsRegistrationButAnUnpluggedDeviceFails) {
  auto device = std::make_shared<SocDevice>(Chip::qv6320);
  std::optional<test::Host> host;
  {
    // The registration ends at the closing brace, but the host opened inside it keeps reaching the
    // device.
    InProcessDevice registration("dev-b", device);
    host.emplace("dev-b");
    ASSERT_TRUE(host->is_open());
  }
  EXPECT_EQ(host->cpu_info(), "QV6320V1");
  device->unplug();
  // After unplug the request fails, so cpu_info is nullopt rather than a stale answer.
  EXPECT_FALSE(host->cpu_info());
}

}  // namespace
}  // namespace qvsim
