/*
 * Runs sd_program_file and sd_write_piece on a simulated device carrying an SD card, then checks
 * the recorded requests, the card contents and what the sinks were told. The file goes out in
 * pieces of 1024 sectors (0x80000 bytes). Each piece is written at a sector address and, with
 * read-back, read again and compared. Results are 1 on success, 0 when the file cannot be opened
 * or start is unaligned, and -1 when a piece fails.
 */
#include "tool/jobs/engine/sd_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "tests/tool/jobs/engine/engine_fixture.h"
#include "wire/requests.h"

namespace tarnbeck {
namespace {

using engine_test::CapturingSinks;
using engine_test::DeviceOptions;
using engine_test::image_bytes;
using engine_test::SimulatedDevice;
using engine_test::write_image;

// Operation values of the card write and card read requests, used to pick each one's sector
// address and length out of the device records.
constexpr unsigned kSdWrite = 12;
constexpr unsigned kSdRead = 13;

DeviceOptions sd_device() {
  DeviceOptions options;
  options.sd_card = true;
  return options;
}

// The expected card contents: the last piece fills whole sectors, with zeros past the end of the
// file.
std::vector<std::uint8_t> zero_padded(std::vector<std::uint8_t> bytes, std::size_t size) {
  bytes.resize(size, 0);
  return bytes;
}

TEST(SdEngine, FileGoesOutInHalfMebibytePiecesAndARoundedRest) {
  CapturingSinks sinks;
  SimulatedDevice device(sd_device());
  device.context.notify_window = &sinks;
  // start goes in as a byte address, 10 * 512 being sector 10, and comes out as a sector number.
  device.context.start = 10 * 512;
  const auto image = image_bytes(1'048'577);

  EXPECT_EQ(sd_program_file(device.context, false, write_image(image)), 1);

  // 1'048'577 bytes are two full pieces of 1024 sectors and one byte left over. That byte still
  // costs a whole sector, so the pieces start at 10, 10 + 1024 and 10 + 2048.
  EXPECT_EQ(device.addresses_of(kSdWrite), (std::vector<std::uint32_t>{10, 1034, 2058}));
  EXPECT_EQ(device.lengths_of(kSdWrite), (std::vector<std::uint32_t>{1024, 1024, 1}));
  EXPECT_TRUE(device.addresses_of(kSdRead).empty());
  EXPECT_EQ(device.card().sectors(10, 2049), zero_padded(image, 2049 * 512));
  EXPECT_EQ(device.context.end_page, 2059u);
  EXPECT_EQ(device.context.start, 2059u);
  EXPECT_EQ(sinks.percents, (std::vector<std::int32_t>{0, 50, 100}));
  EXPECT_EQ(sinks.prints, (std::vector<std::string>{"\n Programing No.0 device...",
                                                    "\n Total size to send in byte is :1048577",
                                                    "\n It will cause 3 times buffer transfer."}));
  EXPECT_TRUE(sinks.boxes.empty());
}

TEST(SdEngine, StartMustBeSectorAligned) {
  struct Case {
    std::uint32_t start;
    int result;
    std::vector<std::uint32_t> sectors_written;
    std::vector<std::string> boxes;
  };
  // 1000 is no multiple of 512, so the file is refused with 0 before any write. 1024 is sector 2,
  // and 700 bytes go out as one piece of two sectors.
  const Case cases[] = {
      {1000, 0, {}, {"\n Can not page/sector aligned!"}},
      {1024, 1, {2}, {}},
  };
  for (const Case& c : cases) {
    CapturingSinks sinks;
    SimulatedDevice device(sd_device());
    device.context.start = c.start;
    const auto image = image_bytes(700);
    EXPECT_EQ(sd_program_file(device.context, true, write_image(image)), c.result) << c.start;
    EXPECT_EQ(device.addresses_of(kSdWrite), c.sectors_written) << c.start;
    EXPECT_EQ(sinks.boxes, c.boxes) << c.start;
    if (c.result == 1) {
      EXPECT_EQ(device.card().sectors(2, 2), zero_padded(image, 1024));
    }
  }
}

TEST(SdEngine, MissingFileIsReportedWithItsPath) {
  CapturingSinks sinks;
  SimulatedDevice device(sd_device());
  EXPECT_EQ(sd_program_file(device.context, false, "/nonexistent/vfat.bin"), 0);
  EXPECT_EQ(sinks.boxes, (std::vector<std::string>{"Program file:/nonexistent/vfat.bin  not exit"}));
  // The path is checked before the device is touched, so no request is recorded.
  EXPECT_TRUE(device.records().empty());
}

// Sector 1 reads back wrong on the first read only, or on every read. After a mismatch the whole
// three-sector piece at sector 0 is written and read once more: a match gives 1, and a second
// mismatch gives -1 and one box.
TEST(SdEngine, ReadBackMismatchIsRewrittenOnceThenReported) {
  const auto image = image_bytes(3 * 512, 5);
  char check_error[80];
  // The box names the byte offset of the first difference (512, the start of sector 1), the byte
  // read, which here is the expected byte inverted, and the byte expected.
  std::snprintf(check_error, sizeof check_error, "\n Check Error at addr==%d   r=%x e=%x ", 512,
                unsigned{static_cast<std::uint8_t>(image[512] ^ 0xFF)}, unsigned{image[512]});
  struct Case {
    unsigned corrupt_reads;  // 0 = every read
    int result;
    std::vector<std::string> boxes;
  };
  const Case cases[] = {
      {1, 1, {}},
      {0, -1, {check_error}},
  };
  for (const Case& c : cases) {
    CapturingSinks sinks;
    SimulatedDevice device(sd_device());
    device.card().set_corrupt_read_sectors({1}, c.corrupt_reads);
    device.context.start = 0;
    EXPECT_EQ(sd_program_file(device.context, true, write_image(image)), c.result);
    EXPECT_EQ(device.addresses_of(kSdWrite), (std::vector<std::uint32_t>{0, 0}));
    EXPECT_EQ(device.addresses_of(kSdRead), (std::vector<std::uint32_t>{0, 0}));
    EXPECT_EQ(sinks.boxes, c.boxes);
    EXPECT_EQ(device.card().sectors(0, 3), image);
  }
}

TEST(SdEngine, PieceLongerThanTheBufferIsRefusedBeforeAnythingIsSent) {
  CapturingSinks sinks;
  SimulatedDevice device(sd_device());
  device.context.length = wire::kTransferBufferSize + 1;
  // A length above the transfer buffer is refused with -1 and a print before any request reaches
  // the device.
  EXPECT_EQ(sd_write_piece(device.context, true), -1);
  EXPECT_EQ(sinks.prints, (std::vector<std::string>{"\n Buffer size too long!"}));
  EXPECT_TRUE(device.records().empty());
}

TEST(SdEngine, FailedWriteStatusFailsTheFile) {
  CapturingSinks sinks;
  SimulatedDevice device(sd_device());
  // Sector 1030 lies in the second piece, sectors 1024 to 2047, so the third piece is never sent.
  device.card().set_failing_sectors({1030});
  device.context.start = 0;
  EXPECT_EQ(sd_program_file(device.context, false, write_image(image_bytes(3 * 0x80000))), -1);
  EXPECT_EQ(device.addresses_of(kSdWrite), (std::vector<std::uint32_t>{0, 1024}));
  EXPECT_EQ(device.context.start, 1024u) << "the sector of the piece that failed";
}

// A request the device refuses anywhere in the file ends the piece and fails
// the file: nothing after it is written, and no piece lands on the sectors of
// the one before.
TEST(SdEngine, RefusedRequestInTheMiddleFailsTheFile) {
  struct Case {
    const char* name;
    qvsim::RequestFault fault;
    bool read_back;
    std::vector<std::uint32_t> sectors_written;
  };
  // Without read-back each piece sends one address request and one length request, so refusing the
  // second one refuses the second piece. With read-back, the fourth belongs to the second piece's
  // read-back, after its write was accepted. Write and read operations are refused at their second
  // occurrence.
  const Case cases[] = {
      {"address", {wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, std::nullopt, 2}, false, {0}},
      {"length", {wire::QV6210_USB_IOCTL_SET_DATA_LENGTH, std::nullopt, 2}, false, {0}},
      {"write operation", {wire::QV6210_USB_IOCTL_NAND_OPS, kSdWrite, 2}, false, {0}},
      {"read-back address", {wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, std::nullopt, 4}, true, {0, 1024}},
      {"read-back length", {wire::QV6210_USB_IOCTL_SET_DATA_LENGTH, std::nullopt, 4}, true, {0, 1024}},
      {"read-back operation", {wire::QV6210_USB_IOCTL_NAND_OPS, kSdRead, 2}, true, {0, 1024}},
  };
  for (const Case& c : cases) {
    CapturingSinks sinks;
    DeviceOptions options = sd_device();
    options.faults.failing_requests.push_back(c.fault);
    SimulatedDevice device(options);
    device.context.start = 0;
    const auto image = image_bytes(3 * 0x80000, 9);
    EXPECT_EQ(sd_program_file(device.context, c.read_back, write_image(image)), -1) << c.name;
    // Each accepted write is credited to the address of the last accepted address request before
    // it.
    std::vector<std::uint32_t> accepted_writes;
    std::uint32_t address = 0;
    for (const qvsim::RequestRecord& record : device.records()) {
      if (record.code == wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS && record.accepted) address = record.argument;
      if (record.code == wire::QV6210_USB_IOCTL_NAND_OPS && record.operation == kSdWrite && record.accepted) {
        accepted_writes.push_back(address);
      }
    }
    EXPECT_EQ(accepted_writes, c.sectors_written) << c.name;
    // The first piece is intact: the second never went over it.
    EXPECT_EQ(device.card().sectors(0, 1024), std::vector<std::uint8_t>(image.begin(), image.begin() + 0x80000))
        << c.name;
  }
}

}  // namespace
}  // namespace tarnbeck
