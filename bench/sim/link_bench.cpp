// Throughput of the device link's socket transport against a simulated
// device: a 64 MiB image programmed into NAND block by block (with the piece
// CRC checked by the device) and read back, then 64 MiB of SD sectors written
// and read in 512 KiB pieces. No modelled delays: this is host and simulator
// cost alone.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/device_link.h"
#include "sim/device_factory.h"
#include "sim/piece_crc.h"
#include "sim/socket_server.h"
#include "wire/requests.h"

namespace {


// 64 MiB, 67108864 bytes, moved in each direction by both the NAND and the SD passes.
constexpr std::size_t total = 64u << 20;

// Wraps the open device handle. request() sends a control code whose argument sits little-endian
// in the first four bytes of a zeroed 512-byte input; status() reads an 8-byte record and returns
// its first four bytes as a little-endian word.
struct Link {
  platform::DeviceHandle handle;
  bool request(std::uint32_t code, std::uint32_t argument) {
    std::uint8_t in[512] = {}, out[512];
    for (int i = 0; i < 4; ++i) in[i] = static_cast<std::uint8_t>(argument >> (8 * i));
    return platform::device_control(handle, code, in, out);
  }
  std::uint32_t status() {
    std::uint8_t record[8] = {};
    platform::device_read(handle, record, 8);
    // record[3] is cast before the 24-bit shift so that a top byte of 0x80 or more does not land
    // in the sign bit of a promoted int.
    return record[0] | record[1] << 8 | record[2] << 16 | static_cast<std::uint32_t>(record[3]) << 24;
  }
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The seed is spread by one multiply, then a linear congruential step per byte keeps bits 16 to 23
// of the state, so the same seed always gives the same bytes and read-backs can be compared.
void fill(std::vector<std::uint8_t>& data, std::uint32_t seed) {
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& b : data) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 16);
  }
}

}  // namespace

int main() {
  char pattern[] = "/tmp/qvsim-bench-XXXXXX";
  const std::filesystem::path dir = ::mkdtemp(pattern);
  ::setenv("TARNBECK_REGISTRY", (dir / "registry").c_str(), 1);
  ::setenv("QVSIM_SOCKET_DIR", (dir / "sockets").c_str(), 1);

  qvsim::DeviceSpec spec;
  spec.media = qvsim::Media::both;
  spec.start_in_stage_two = true;
  // The simulated device is served on the socket path derived from the device path, which
  // device_open then connects to.
  auto device = qvsim::make_device(spec, "bench");
  const std::string path = "\\\\?\\USB#Vid_3a5e&Pid_b007#bench#{198b2804-759e-4e55-afd9-9184d66f816a}";
  qvsim::DeviceSocketServer server(platform::device_socket_path(path), device);
  if (!server.listening()) {
    std::fprintf(stderr, "%s\n", server.error().c_str());
    return 1;
  }
  Link link{platform::device_open(path, nullptr)};
  if (link.handle < 0) return 1;

  // Hand-off record with the 2 KiB geometry.
  std::vector<std::uint8_t> record(92, 0);
  record[13] = 0x08;  // page 2048
  record[16] = 64;    // pages per block
  record[28] = 64;    // spare
  // The geometry record goes first, then the configuration request with argument 1 and a status
  // read, before any data moves.
  platform::device_write(link.handle, record.data(), record.size());
  link.request(wire::QV6210_USB_IOCTL_CONFIGRATION, 1);
  link.status();

  // A block is 2048*64 = 131072 bytes, so the 64 MiB take 512 blocks.
  const std::size_t page = 2048, pages_per_block = 64, block = page * pages_per_block;
  // piece holds one block plus one spare page; the CRC goes in the first four bytes of that page.
  std::vector<std::uint8_t> piece(block + page), back(block);
  bool ok = true;
  auto start = std::chrono::steady_clock::now();
  double nand_write = 0, nand_read = 0;
  for (std::size_t i = 0; i < total / block; ++i) {
    fill(piece, static_cast<std::uint32_t>(i));
    // Shrinking to the block lets the CRC cover only the data; growing back with 0 clears the rest
    // of the spare page left by fill().
    piece.resize(block);
    const std::uint32_t crc = qvsim::piece_crc32(piece.data(), block);
    piece.resize(block + page, 0);
    // The CRC is stored little-endian in bytes block to block+3.
    for (int b = 0; b < 4; ++b) piece[block + b] = static_cast<std::uint8_t>(crc >> (8 * b));
    const auto first_page = static_cast<std::uint32_t>(i * pages_per_block);
    // Timing starts after fill and CRC, so nand_write counts only the transfer and its status.
    auto t = std::chrono::steady_clock::now();
    platform::device_write(link.handle, piece.data(), piece.size());
    link.request(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, first_page);
    // 65 pages: the 64 data pages plus the page carrying the CRC.
    link.request(wire::QV6210_USB_IOCTL_SET_DATA_LENGTH, static_cast<std::uint32_t>(pages_per_block + 1));
    link.request(wire::QV6210_USB_IOCTL_NAND_OPS, 0x2106);
    // The status expected is the page after the block, e.g. block 3 starts at page 192 and must
    // report 256.
    ok &= link.status() == first_page + pages_per_block;
    nand_write += seconds_since(t);
    t = std::chrono::steady_clock::now();
    link.request(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, first_page);
    link.request(wire::QV6210_USB_IOCTL_SET_DATA_LENGTH, static_cast<std::uint32_t>(pages_per_block));
    link.request(wire::QV6210_USB_IOCTL_NAND_OPS, 0x2005);
    platform::device_read(link.handle, back.data(), back.size());
    link.status();
    nand_read += seconds_since(t);
    // Only the first block bytes of piece are compared, as the CRC page is not read back.
    ok &= std::equal(back.begin(), back.end(), piece.begin());
  }
  const double nand_total = seconds_since(start);

  // 512 KiB pieces are 1024 sectors of 512 bytes, so 128 pieces cover the 64 MiB.
  const std::size_t sd_piece = 512u << 10;
  std::vector<std::uint8_t> sectors(sd_piece), sd_back(sd_piece);
  // One fill with seed 7 serves every SD piece, so each read-back is compared with the same bytes.
  fill(sectors, 7);
  start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < total / sd_piece; ++i) {
    const auto first = static_cast<std::uint32_t>(i * (sd_piece / 512));
    platform::device_write(link.handle, sectors.data(), sectors.size());
    link.request(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, first);
    link.request(wire::QV6210_USB_IOCTL_SET_DATA_LENGTH, static_cast<std::uint32_t>(sd_piece / 512));
    link.request(wire::QV6210_USB_IOCTL_NAND_OPS, 12);
    // Each SD write must report status 0.
    ok &= link.status() == 0;
  }
  const double sd_write = seconds_since(start);
  start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < total / sd_piece; ++i) {
    const auto first = static_cast<std::uint32_t>(i * (sd_piece / 512));
    link.request(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, first);
    link.request(wire::QV6210_USB_IOCTL_SET_DATA_LENGTH, static_cast<std::uint32_t>(sd_piece / 512));
    link.request(wire::QV6210_USB_IOCTL_NAND_OPS, 0x200D);
    platform::device_read(link.handle, sd_back.data(), sd_back.size());
    ok &= sd_back == sectors;
  }
  const double sd_read = seconds_since(start);
  platform::device_close(link.handle);
  std::filesystem::remove_all(dir);

  // MiB is used only for the label; rates divide decimal megabytes, 64 MiB being 67.108864 MB.
  const double mib = static_cast<double>(total) / (1 << 20);
  const double mb = static_cast<double>(total) / 1e6;
  std::printf("sim link (socket transport, 64 MiB each way, no modelled delays)\n");
  std::printf("  NAND program with CRC check: %8.1f MB/s\n", mb / nand_write);
  std::printf("  NAND read-back:              %8.1f MB/s\n", mb / nand_read);
  // nand_total also includes fill and CRC time, so this combined rate is lower than the sum of its
  // parts suggests.
  std::printf("  NAND write + read (%.0f MiB): %7.1f MB/s\n", 2 * mib, 2 * mb / nand_total);
  std::printf("  SD write 512 KiB pieces:     %8.1f MB/s\n", mb / sd_write);
  std::printf("  SD read 512 KiB pieces:      %8.1f MB/s\n", mb / sd_read);
  std::printf("  data verified: %s\n", ok ? "yes" : "NO");
  // A failed comparison or status check makes the exit code 1.
  return ok ? 0 : 1;
}
