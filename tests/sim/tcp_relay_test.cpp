// The loopback TCP relay that lets the Windows build under Wine reach the
// simulated devices: a connection names its device, then speaks the device
// link's messages to that device's own server.

#include "sim/tcp_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/device_link.h"
#include "platform/link_frame.h"
#include "sim/socket_server.h"

namespace qvsim {
namespace {

namespace link_frame = platform::link_frame;

// Answers a control request with the code in its first byte.
class EchoEndpoint final : public platform::DeviceEndpoint {
 public:
  // Puts the low byte of the control code into out[0], so a test can tell which request reached
  // the endpoint.
  bool control(std::uint32_t code, const std::uint8_t*, std::uint8_t* out) override {
    out[0] = static_cast<std::uint8_t>(code);
    return true;
  }
  bool write(const void*, std::size_t) override { return true; }
  // Reads always fail; these tests send only select, open and control messages.
  bool read(void*, std::size_t) override { return false; }
};

// Each test gets a fresh temporary directory, and the registry and socket-directory variables
// point into it, so no test sees another's sockets or registry. TearDown removes the directory.
class TcpRelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qvsim-tcp-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    ::setenv("TARNBECK_REGISTRY", (dir_ / "registry").c_str(), 1);
    ::setenv("QVSIM_SOCKET_DIR", (dir_ / "sockets").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("TARNBECK_REGISTRY");
    ::unsetenv("QVSIM_SOCKET_DIR");
    std::filesystem::remove_all(dir_);
  }

  // A failed connect is only an EXPECT, so the descriptor is returned anyway and the later
  // exchange then fails.
  static int connect_to(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    return fd;
  }

  // Sends a message and returns the answer's header.
  static link_frame::Header exchange(int fd, link_frame::Header request, const void* payload) {
    std::uint8_t header[link_frame::header_size];
    link_frame::encode(request, header);
    EXPECT_TRUE(link_frame::send_all(fd, header, sizeof header));
    if (request.length) {
      EXPECT_TRUE(link_frame::send_all(fd, payload, request.length));
    }
    // All-ones fields mark a connection that closed before answering; they match neither 0 nor 1
    // in kind_or_ok.
    link_frame::Header answer{~0u, ~0u, ~0ull};
    // Only the header is read here. An answer's payload is left on the socket for the caller to
    // read.
    if (link_frame::receive_all(fd, header, sizeof header)) answer = link_frame::decode(header);
    return answer;
  }

  std::filesystem::path dir_;
};

TEST_F(TcpRelayTest, ASelectedDeviceAnswersThroughTheRelay) {
  const std::string path = "\\\\?\\USB#Vid_1#relay#{198b2804-759e-4e55-afd9-9184d66f816a}";
  DeviceSocketServer server(platform::device_socket_path(path), std::make_shared<EchoEndpoint>());
  ASSERT_TRUE(server.listening()) << server.error();
  // Port 0 lets the system pick a free port, which port() then reports.
  TcpRelay relay(0);
  ASSERT_TRUE(relay.listening()) << relay.error();

  const int fd = connect_to(relay.port());
  // The relay is given the normalised path, the form the server's socket path was built from.
  const std::string name = platform::normalise_device_path(path);
  const auto selected = exchange(fd, {link_frame::select, 0, name.size()}, name.data());
  EXPECT_EQ(selected.kind_or_ok, 1u);
  EXPECT_EQ(exchange(fd, {link_frame::open, 0, 0}, nullptr).kind_or_ok, 1u);
  std::uint8_t in[platform::device_request_buffer_size] = {};
  // The control code travels in the header's value field, with a full request buffer as payload.
  // The answer's length equals that buffer size, and the echoed bytes follow the header.
  const auto answer = exchange(fd, {link_frame::control, 0x42, sizeof in}, in);
  EXPECT_EQ(answer.kind_or_ok, 1u);
  ASSERT_EQ(answer.length, sizeof in);
  std::uint8_t out[platform::device_request_buffer_size];
  ASSERT_TRUE(link_frame::receive_all(fd, out, sizeof out));
  EXPECT_EQ(out[0], 0x42);
  ::close(fd);
}

// Each refusal uses a fresh connection and comes back with kind_or_ok 0; an unserved path also
// gives device_error_file_not_found in the value field.
TEST_F(TcpRelayTest, AnUnservedPathOrABadFirstMessageIsRefused) {
  TcpRelay relay(0);
  ASSERT_TRUE(relay.listening()) << relay.error();
  const std::string nothing = "usb#vid_1#nothing#{198b2804-759e-4e55-afd9-9184d66f816a}";
  int fd = connect_to(relay.port());
  const auto refused = exchange(fd, {link_frame::select, 0, nothing.size()}, nothing.data());
  EXPECT_EQ(refused.kind_or_ok, 0u);
  EXPECT_EQ(refused.value, static_cast<std::uint32_t>(platform::device_error_file_not_found));
  ::close(fd);

  fd = connect_to(relay.port());  // an open without naming a device first
  EXPECT_EQ(exchange(fd, {link_frame::open, 0, 0}, nullptr).kind_or_ok, 0u);
  ::close(fd);

  fd = connect_to(relay.port());  // a path longer than any device's
  // One byte over link_frame::largest_path.
  const std::string huge(link_frame::largest_path + 1, 'x');
  EXPECT_EQ(exchange(fd, {link_frame::select, 0, huge.size()}, huge.data()).kind_or_ok, 0u);
  ::close(fd);
}

}  // namespace
}  // namespace qvsim
