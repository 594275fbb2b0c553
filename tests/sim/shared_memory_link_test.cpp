// Bulk data in shared device memory over the socket transport: the device
// side copies it straight out of and into the host's block, and the device
// sees exactly what a copy over the socket would have given it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "platform/device_memory.h"
#include "platform/link_frame.h"
#include "sim/device_factory.h"
#include "sim/piece_crc.h"
#include "sim/socket_server.h"
#include "sim/trace.h"
#include "tests/sim/host.h"
#include "wire/nand_word.h"
#include "wire/requests.h"

namespace qvsim {
namespace {

using test::Host;
using test::pattern;

// Runs one SocDevice behind a DeviceSocketServer in a temporary directory, reached through Host,
// through raw device_read and device_write on DeviceMemory blocks, or through hand-built link
// frames. SetUp points the registry and socket directory at the temporary directory before the
// device and server are made, starts the device in stage two and records every request in a
// MemoryTrace. TearDown stops the server first, then requires every traced request to carry an
// empty note, then removes the directory.
class SharedMemoryLink : public ::testing::Test {
 protected:
  void SetUp() override {
    char made[] = "/tmp/qvsim-shared-XXXXXX";
    ASSERT_NE(::mkdtemp(made), nullptr);
    dir_ = made;
    ::setenv("TARNBECK_REGISTRY", (dir_ / "registry").c_str(), 1);
    ::setenv("QVSIM_SOCKET_DIR", (dir_ / "sockets").c_str(), 1);
    DeviceSpec spec;
    spec.start_in_stage_two = true;
    device_ = make_device(spec, "shared");
    device_->set_trace(trace_);
    server_ = std::make_unique<DeviceSocketServer>(platform::device_socket_path(kPath), device_);
    ASSERT_TRUE(server_->listening()) << server_->error();
  }
  void TearDown() override {
    server_.reset();
    for (const RequestRecord& r : trace_->records()) EXPECT_EQ(r.note, "") << r.request << " #" << r.sequence;
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  static constexpr const char* kPath = "\\\\?\\USB#Vid_shared#1";
  std::filesystem::path dir_;
  std::shared_ptr<MemoryTrace> trace_ = std::make_shared<MemoryTrace>();
  std::shared_ptr<SocDevice> device_;
  std::unique_ptr<DeviceSocketServer> server_;
};

// Writes a block piece (64 pages of 2048 bytes and the CRC page) from
// `piece`, programs it at page 64 and reads it back into `back`.
void program_and_read_back(Host& host, std::uint8_t* piece, std::uint8_t* back) {
  // piece must hold 65 pages; the page after the 64 data pages is zeroed and given the CRC in its
  // first four bytes.
  constexpr std::size_t bytes = 64 * 2048;
  const std::uint32_t crc = piece_crc32(piece, bytes);
  std::memset(piece + bytes, 0, 2048);
  test::put_le32(piece + bytes, crc);
  // Writing straight from the caller's pointer lets a piece inside a shared block travel as a
  // shared transfer.
  ASSERT_TRUE(platform::device_write(host.handle(), piece, bytes + 2048));
  ASSERT_TRUE(host.request(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, 64));
  ASSERT_TRUE(host.request(wire::QV6210_USB_IOCTL_SET_DATA_LENGTH, 65));
  // A program of 65 pages at page 64 answers status 128; the 64-page read then leaves another 128
  // to collect after its data.
  ASSERT_TRUE(host.nand(wire::NAND_OP_PROGRAM, 1, 2));
  ASSERT_EQ(host.status(), 128u);
  ASSERT_TRUE(host.request(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, 64));
  ASSERT_TRUE(host.request(wire::QV6210_USB_IOCTL_SET_DATA_LENGTH, 64));
  ASSERT_TRUE(host.nand(wire::NAND_OP_READ, 0, 2));
  ASSERT_TRUE(platform::device_read(host.handle(), back, bytes));
  ASSERT_EQ(host.status(), 128u);
}

TEST_F(SharedMemoryLink, PiecesInSharedBlocksReachTheFlashAndComeBackUnchanged) {
  // Two blocks of 2 << 20 bytes (2 MiB); only transfer is required to be shared.
  platform::DeviceMemory transfer(2u << 20);
  platform::DeviceMemory readback(2u << 20);
  ASSERT_TRUE(transfer.shared());
  Host host(kPath);
  ASSERT_TRUE(host.is_open());
  const auto data = pattern(64 * 2048, 9);
  // Not at the start of the blocks: the offset travels with each transfer.
  std::uint8_t* piece = transfer.data() + 4096;
  std::memcpy(piece, data.data(), data.size());
  // The read lands 100 bytes into its block, so the receiving side also uses a non-zero offset.
  program_and_read_back(host, piece, readback.data() + 100);
  EXPECT_EQ(std::memcmp(readback.data() + 100, data.data(), data.size()), 0);
  // Flash page 64 holds the piece's first byte, so the data reached the NAND itself.
  EXPECT_EQ(device_->nand()->raw_page(64)[0], data[0]);

  // The same blocks again (shared once per connection), and a read into
  // ordinary memory, which crosses the socket.
  std::vector<std::uint8_t> plain(64 * 2048);
  program_and_read_back(host, piece, plain.data());
  EXPECT_EQ(plain, data);
}

TEST_F(SharedMemoryLink, AReadOfMoreThanTheDeviceHasFailsAndLeavesTheBlockAlone) {
  platform::DeviceMemory block(8192);
  std::memset(block.data(), 0xA5, block.size());
  Host host(kPath);
  ASSERT_TRUE(host.is_open());
  ASSERT_TRUE(host.nand(wire::NAND_OP_READ_ID));
  EXPECT_FALSE(platform::device_read(host.handle(), block.data(), 64));  // 8 ID bytes + 8 status bytes wait
  // The failed read leaves the block's 0xA5 fill untouched.
  EXPECT_EQ(block.data()[0], 0xA5);
  // An exact 8-byte read then gets the ID bytes, and the status that follows is 0.
  ASSERT_TRUE(platform::device_read(host.handle(), block.data() + 16, 8));
  EXPECT_EQ(block.data()[16], device_->nand()->part().id[0]);
  EXPECT_EQ(host.status(), 0u);
}

TEST_F(SharedMemoryLink, TwoHandlesShareTheirBlocksEachOnItsOwnConnection) {
  // The record sits 64 bytes into the block, so each write starts at an offset.
  platform::DeviceMemory block(92 + 64);
  const auto record = test::handoff_record(2048, 64, 64);
  std::memcpy(block.data() + 64, record.data(), record.size());
  Host first(kPath);
  Host second(kPath);
  ASSERT_TRUE(first.is_open() && second.is_open());
  // Each handle shares the same block on its own connection and configures from it, and both must
  // succeed.
  for (Host* host : {&first, &second}) {
    ASSERT_TRUE(platform::device_write(host->handle(), block.data() + 64, record.size()));
    ASSERT_TRUE(host->request(wire::QV6210_USB_IOCTL_CONFIGRATION, 1));
    ASSERT_EQ(host->status(), 0u);
  }
  const auto applied = device_->handoff_record();
  ASSERT_TRUE(applied.has_value());
  EXPECT_TRUE(std::equal(applied->begin(), applied->end(), record.begin()));
}


// The device side as a misbehaving host meets it: a block that is not sealed
// against shrinking, or a transfer outside a mapped block, is refused and the
// connection goes on.
TEST_F(SharedMemoryLink, UnsealedBlocksAndTransfersOutsideBlocksAreRefused) {
  namespace frame = platform::link_frame;
  // Speaks the link-frame protocol directly on the device socket, so frames that Host would not
  // send can be tried.
  const std::string socket_path = platform::device_socket_path(kPath).string();
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // Sends a request header with its extra bytes, passes a descriptor afterwards when given one,
  // and decodes the reply header. kind_or_ok is 1 for accepted and 0 for refused in the checks
  // below.
  const auto exchange = [&](const frame::Header& request, const std::uint8_t* extra, std::size_t extra_size,
                            int passed = -1) {
    std::uint8_t header[frame::header_size];
    frame::encode(request, header);
    EXPECT_TRUE(frame::send_all(fd, header, sizeof header, extra, extra_size));
    if (passed >= 0) {
      EXPECT_TRUE(frame::send_descriptor(fd, passed));
    }
    EXPECT_TRUE(frame::receive_all(fd, header, sizeof header));
    return frame::decode(header);
  };
  // The connection is opened before anything is shared.
  EXPECT_EQ(exchange({frame::open, 0, 0}, nullptr, 0).kind_or_ok, 1u);

  const auto record = test::handoff_record(2048, 64, 64);
  // Creates a 4096-byte memfd holding the handoff record, seals it against shrinking only when
  // asked, and shares it under id. The local descriptor is closed after the answer arrives.
  const auto share = [&](std::uint64_t id, bool sealed) {
    const int block = ::memfd_create("test-block", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    EXPECT_EQ(::ftruncate(block, 4096), 0);
    if (sealed) {
      EXPECT_EQ(::fcntl(block, F_ADD_SEALS, F_SEAL_SHRINK), 0);
    }
    void* data = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, block, 0);
    std::memcpy(data, record.data(), record.size());
    ::munmap(data, 4096);
    std::uint8_t id_bytes[frame::share_bytes];
    frame::put_u64(id_bytes, id);
    const auto answer = exchange({frame::share, 0, 4096}, id_bytes, sizeof id_bytes, block);
    ::close(block);
    return answer.kind_or_ok;
  };
  const auto write_shared = [&](std::uint64_t id, std::uint64_t offset, std::uint64_t size) {
    std::uint8_t where[frame::shared_transfer_bytes];
    frame::put_u64(where, id);
    frame::put_u64(where + 8, offset);
    return exchange({frame::write_shared, 0, size}, where, sizeof where).kind_or_ok;
  };
  // The unsealed block is refused, so id 1 stays unknown and a write from it is refused too; the
  // sealed block under id 2 is accepted.
  EXPECT_EQ(share(1, false), 0u);
  EXPECT_EQ(write_shared(1, 0, record.size()), 0u);
  EXPECT_EQ(share(2, true), 1u);
  // Offset 4086 leaves only 10 bytes of the block, fewer than the record needs.
  EXPECT_EQ(write_shared(2, 4096 - 10, record.size()), 0u);  // runs past the block
  // The in-range write from id 2 is accepted, so the connection survived the refusals.
  EXPECT_EQ(write_shared(2, 0, record.size()), 1u);
  std::uint8_t in[512] = {1}, out[512];
  // The configuration reply carries 512 output bytes after its header, which are drained before
  // closing.
  const auto answer = exchange({frame::control, wire::QV6210_USB_IOCTL_CONFIGRATION, 512}, in, sizeof in);
  EXPECT_EQ(answer.kind_or_ok, 1u);
  ASSERT_TRUE(frame::receive_all(fd, out, sizeof out));
  ::close(fd);
  // The applied record matches the one written from the sealed block.
  const auto applied = device_->handoff_record();
  ASSERT_TRUE(applied.has_value());
  EXPECT_TRUE(std::equal(applied->begin(), applied->end(), record.begin()));
}

}  // namespace
}  // namespace qvsim
