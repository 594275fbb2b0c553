// Sequences of calls (platform::device_calls): the device makes each call as
// if it had come alone, in order, up to the first it does not take, whether
// the sequence crosses the simulator's socket as one message or reaches an
// in-process device call by call. And the device side's reading of a calls
// message refuses every body that is not exactly the calls it announces.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/device_link.h"
#include "platform/device_memory.h"
#include "platform/link_frame.h"
#include "sim/device_factory.h"
#include "sim/link_calls.h"
#include "sim/piece_crc.h"
#include "sim/socket_server.h"
#include "sim/trace.h"
#include "tests/sim/host.h"
#include "wire/nand_word.h"
#include "wire/requests.h"

namespace qvsim {
namespace {

using platform::DeviceCall;
using test::pattern;

// Each LinkCalls test runs once per transport, through the instantiation after the tests.
enum class Transport { socket, in_process };

class LinkCalls : public ::testing::TestWithParam<Transport> {
 protected:
  void SetUp() override {
    // A fresh temporary directory holds the registry and socket directories named by the two
    // variables, so runs do not share them; TearDown removes it.
    char made[] = "/tmp/qvsim-calls-XXXXXX";
    ASSERT_NE(::mkdtemp(made), nullptr);
    dir_ = made;
    ::setenv("TARNBECK_REGISTRY", (dir_ / "registry").c_str(), 1);
    ::setenv("QVSIM_SOCKET_DIR", (dir_ / "sockets").c_str(), 1);
    DeviceSpec spec;
    spec.start_in_stage_two = true;
    device_ = make_device(spec, "calls");
    device_->set_trace(trace_);
    // The host opens kPath the same way in both cases: either a socket server listens at that
    // path's socket, or the device is registered in process under it.
    if (GetParam() == Transport::socket) {
      server_ = std::make_unique<DeviceSocketServer>(platform::device_socket_path(kPath), device_);
      ASSERT_TRUE(server_->listening()) << server_->error();
    } else {
      platform::register_device_endpoint(kPath, device_);
    }
  }
  void TearDown() override {
    // The server is stopped before the endpoint is unregistered. Every traced request is then
    // checked for a breach, and the directory is removed without throwing on failure.
    server_.reset();
    platform::unregister_device_endpoint(kPath);
    for (const RequestRecord& r : trace_->records()) {
      EXPECT_FALSE(r.breach) << r.request << " #" << r.sequence << ": " << r.note;
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  static wire::RequestBuffer argument(std::uint32_t value) { return wire::request_buffer(value); }

  static constexpr const char* kPath = "\\\\?\\USB#Vid_calls#1";
  std::filesystem::path dir_;
  std::shared_ptr<MemoryTrace> trace_ = std::make_shared<MemoryTrace>();
  std::shared_ptr<SocDevice> device_;
  std::unique_ptr<DeviceSocketServer> server_;
};

// A whole block piece of the 2 KiB part (64 pages and the CRC page) from
// `piece`, programmed at page 64 and read back into `back`, as one sequence.
std::size_t program_and_read_back(platform::DeviceHandle handle, std::uint8_t* piece, std::uint8_t* back,
                                  std::uint8_t* program_status, std::uint8_t* read_status) {
  // The buffer must hold 65 pages: the 64 data pages and a CRC page, zeroed and then given the
  // little-endian CRC of the data at its start. Programming sends 65 pages to page 64 and the read
  // asks for 64. Every control call answers into the same 512-byte out. The result is the number
  // of calls the device made, 10 when all go through.
  constexpr std::size_t bytes = 64 * 2048;
  std::memset(piece + bytes, 0, 2048);
  test::put_le32(piece + bytes, piece_crc32(piece, bytes));
  const auto address = wire::request_buffer(64);
  const auto program_length = wire::request_buffer(65);
  const auto read_length = wire::request_buffer(64);
  const auto program = wire::request_buffer(wire::nand_op_word(wire::NAND_OP_PROGRAM, 1, 2));
  const auto read = wire::request_buffer(wire::nand_op_word(wire::NAND_OP_READ, 0, 2));
  std::uint8_t out[512];
  const DeviceCall calls[] = {
      DeviceCall::write(piece, bytes + 2048),
      DeviceCall::control(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, address.data(), out),
      DeviceCall::control(wire::QV6210_USB_IOCTL_SET_DATA_LENGTH, program_length.data(), out),
      DeviceCall::control(wire::QV6210_USB_IOCTL_NAND_OPS, program.data(), out),
      DeviceCall::read(program_status, 8),
      DeviceCall::control(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, address.data(), out),
      DeviceCall::control(wire::QV6210_USB_IOCTL_SET_DATA_LENGTH, read_length.data(), out),
      DeviceCall::control(wire::QV6210_USB_IOCTL_NAND_OPS, read.data(), out),
      DeviceCall::read(back, bytes),
      DeviceCall::read(read_status, 8),
  };
  return platform::device_calls(handle, calls);
}

TEST_P(LinkCalls, APieceInOneSequenceReachesTheFlashAsSingleCallsWould) {
  test::Host host(kPath);
  ASSERT_TRUE(host.is_open());
  const auto data = pattern(64 * 2048, 5);
  // Shared device memory and ordinary memory, each way.
  platform::DeviceMemory transfer(2u << 20);
  std::vector<std::uint8_t> plain_piece(65 * 2048);
  std::vector<std::uint8_t> plain_back(64 * 2048);
  platform::DeviceMemory shared_back(2u << 20);
  struct Case {
    std::uint8_t* piece;
    std::uint8_t* back;
  };
  // The two cases swap which side uses device memory: first the piece sits 512 bytes into a 2 MiB
  // shared buffer with a plain back buffer, then a plain piece reads back into shared memory.
  for (const Case& c : {Case{transfer.data() + 512, plain_back.data()}, Case{plain_piece.data(), shared_back.data()}}) {
    trace_->clear();
    std::memcpy(c.piece, data.data(), data.size());
    std::uint8_t program_status[8] = {}, read_status[8] = {};
    ASSERT_EQ(program_and_read_back(host.handle(), c.piece, c.back, program_status, read_status), 10u);
    EXPECT_EQ(std::memcmp(c.back, data.data(), data.size()), 0);
    EXPECT_EQ(program_status[0], 128u);  // the page after the block
    EXPECT_EQ(read_status[0], 128u);
    // The device saw the six requests of a piece, one by one, in order.
    const auto records = trace_->records();
    // Only the control calls are traced, so the write and the three reads leave no records. The
    // program's record shows all 65 pages taken in, and the read's record the 64 pages given out.
    ASSERT_EQ(records.size(), 6u);
    const char* expected[] = {"SET_DATA_ADDRESS", "SET_DATA_LENGTH", "NAND_OPS",
                              "SET_DATA_ADDRESS", "SET_DATA_LENGTH", "NAND_OPS"};
    for (std::size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(records[i].request, expected[i]);
      EXPECT_TRUE(records[i].accepted);
    }
    EXPECT_EQ(records[2].data_in, 65u * 2048);
    EXPECT_EQ(records[5].data_out, 64u * 2048);
    EXPECT_EQ(device_->nand()->raw_page(64)[0], data[0]);
    // Erase the block for the next case.
    ASSERT_TRUE(host.request(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, 1));
    ASSERT_TRUE(host.request(wire::QV6210_USB_IOCTL_SET_DATA_LENGTH, 1));
    ASSERT_TRUE(host.nand(wire::NAND_OP_ERASE));
    ASSERT_EQ(host.status(), 0u);
  }
}

TEST_P(LinkCalls, ASequenceStopsAtTheFirstCallTheDeviceRefusesAndTheHandleGoesOn) {
  test::Host host(kPath);
  ASSERT_TRUE(host.is_open());
  const auto read_id = wire::request_buffer(wire::nand_op_word(wire::NAND_OP_READ_ID, 0, 0));
  const auto none = wire::request_buffer(0);
  std::uint8_t answer[512] = {}, too_much[64] = {};
  std::memset(too_much, 0xA5, sizeof too_much);
  // A read of more than is waiting is refused, so the sequence ends after the first call with
  // too_much still 0xA5. The handle keeps the waiting bytes for the single read and the status
  // below.
  const DeviceCall calls[] = {
      DeviceCall::control(wire::QV6210_USB_IOCTL_NAND_OPS, read_id.data(), answer),
      DeviceCall::read(too_much, sizeof too_much),  // 8 ID bytes and 8 status bytes wait
      DeviceCall::control(wire::QV6210_USB_IOCTL_GET_CPU_INFO, none.data(), answer),
  };
  EXPECT_EQ(platform::device_calls(host.handle(), calls), 1u);
  EXPECT_EQ(too_much[0], 0xA5);
  EXPECT_EQ(trace_->records().size(), 1u);  // GET_CPU_INFO never reached the device
  const auto id = host.read(8);
  ASSERT_TRUE(id.has_value());
  // The ID bytes that the refused read left behind are still there for an ordinary read of 8.
  EXPECT_EQ((*id)[0], device_->nand()->part().id[0]);
  EXPECT_EQ(host.status(), 0u);

  // The answer of a control call in a sequence lands where the call says.
  const DeviceCall ask[] = {DeviceCall::control(wire::QV6210_USB_IOCTL_GET_CPU_INFO, none.data(), answer)};
  ASSERT_EQ(platform::device_calls(host.handle(), ask), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(answer), 8), "Boot6430");
  // A call without its buffer fails as the single call does; those before it
  // are made.
  const DeviceCall broken[] = {DeviceCall::control(wire::QV6210_USB_IOCTL_GET_CPU_INFO, none.data(), answer),
                               DeviceCall::read(nullptr, 8)};
  // Result 1: the control call is made, and the read with a null buffer is not.
  EXPECT_EQ(platform::device_calls(host.handle(), broken), 1u);
}

INSTANTIATE_TEST_SUITE_P(Transports, LinkCalls, ::testing::Values(Transport::socket, Transport::in_process),
                         [](const auto& info) { return info.param == Transport::socket ? "Socket" : "InProcess"; });

// Body bytes of one call: its header and `payload`.
std::vector<std::uint8_t> call(std::uint32_t kind, std::uint32_t value, std::uint64_t length,
                               std::size_t payload) {
  // The payload is filled with 0x5A and sized apart from the header's length, so a body can claim
  // more bytes, or other bytes, than it carries.
  std::vector<std::uint8_t> bytes(platform::link_frame::header_size + payload, 0x5A);
  platform::link_frame::encode({kind, value, length}, bytes.data());
  return bytes;
}

std::vector<std::uint8_t> join(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> all;
  // Concatenates the parts in order with nothing between them.
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(LinkCallsMessage, TakesApartExactlyTheCallsItAnnounces) {
  namespace frame = platform::link_frame;
  const auto control = call(frame::control, wire::QV6210_USB_IOCTL_NAND_OPS, 512, 512);
  const auto write = call(frame::write, 0, 100, 100);
  const auto read = call(frame::read, 0, 8, 0);
  // A shared write carries 16 bytes instead of its 4096-byte length; the read-shared case below
  // shows that 8 are too few.
  const auto shared = call(frame::write_shared, 0, 4096, 16);
  const auto body = join({write, control, read, shared});
  // Parsing needs the announced count. The parsed payload spans point into body itself, as the
  // pointer check shows, so body must outlive the result.
  const auto calls = parse_link_calls(body, 4);
  ASSERT_TRUE(calls.has_value());
  ASSERT_EQ(calls->size(), 4u);
  EXPECT_EQ((*calls)[0].kind, frame::write);
  EXPECT_EQ((*calls)[0].payload.size(), 100u);
  EXPECT_EQ((*calls)[1].value, wire::QV6210_USB_IOCTL_NAND_OPS);
  EXPECT_EQ((*calls)[1].payload.data(), body.data() + write.size() + frame::header_size);
  EXPECT_EQ((*calls)[2].length, 8u);
  EXPECT_TRUE((*calls)[2].payload.empty());
  EXPECT_EQ((*calls)[3].payload.size(), 16u);

  struct Bad {
    const char* why;
    std::vector<std::uint8_t> body;
    std::uint32_t count;
  };
  // Each body here must be refused whole: a count of zero or above largest_call_count, a count
  // that disagrees with the body, a truncated header or payload, a control whose length or payload
  // is not 512, calls that may not appear inside a sequence, or a read longer than largest_data.
  const Bad bad[] = {
      {"no calls", {}, 0},
      {"more calls than a message may carry", join({read}), frame::largest_call_count + 1},
      {"fewer calls than announced", join({read}), 2},
      {"bytes after the last call", join({read, {0}}), 1},
      {"a header cut short", std::vector<std::uint8_t>(read.begin(), read.begin() + 10), 1},
      {"a control without its 512 bytes", call(frame::control, 0, 512, 511), 1},
      {"a control of another length", call(frame::control, 0, 256, 256), 1},
      {"a write without its bytes", call(frame::write, 0, 100, 99), 1},
      {"a shared transfer without block and offset", call(frame::read_shared, 0, 4096, 8), 1},
      {"an open inside a sequence", call(frame::open, 0, 0, 0), 1},
      {"a sequence inside a sequence", call(frame::calls, 1, 0, 0), 1},
      {"a read larger than any answer", call(frame::read, 0, frame::largest_data + 1, 0), 1},
  };
  for (const Bad& b : bad) EXPECT_FALSE(parse_link_calls(b.body, b.count).has_value()) << b.why;
  // Reads whose answers together exceed one message.
  const auto half = call(frame::read, 0, frame::largest_data / 2 + 1, 0);
  EXPECT_FALSE(parse_link_calls(join({half, half}), 2).has_value());
}

}  // namespace
}  // namespace qvsim
