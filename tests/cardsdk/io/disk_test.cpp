// The two disk back ends against an in-process device that records each call.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "cardsdk/base/error.h"
#include "wire/requests.h"
#include "cardsdk/io/morvane_disk.h"
#include "cardsdk/io/usb_disk.h"
#include "tests/cardsdk/io/recording_device.h"

namespace plessa {
namespace {

using test::DeviceCall;
using test::RegisteredDevice;

// control records the expected control request with its code and argument, and data records a
// transfer of the given kind and size in bytes; the fields that remain stay empty or false.
DeviceCall control(std::uint32_t code, std::uint32_t argument) { return {"control", code, argument, 0, {}, false}; }
DeviceCall data(const char* kind, std::size_t size) { return {kind, 0, 0, size, {}, false}; }

// Expects the action to throw a CError with code -1 and returns its message. If nothing is thrown,
// it records a failure and returns an empty string; any other exception propagates.
std::wstring message_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const CError& error) {
    EXPECT_EQ(error.code(), -1);
    return error.message();
  }
  ADD_FAILURE() << "no error";
  return {};
}

// A path that begins with SPEC:: opens the device in tunnelled mode. The write sends the 4608 data
// bytes (9 × 512) first, then the address, the length in sectors and operation 12, and finally
// reads back an 8-byte status.
TEST(MorvaneDiskTest, TunnelledWriteSendsDataThenAddressLengthOperationAndReadsTheStatus) {
  RegisteredDevice device("\\\\.\\usb#tunnel");
  CMorvaneDisk disk;
  disk.open(L"SPEC::\\\\.\\usb#tunnel");
  ASSERT_TRUE(disk.tunnelled());
  std::vector<std::uint8_t> sectors(9 * 512);
  // The i*31 byte pattern makes any reordering or truncation of the written data show in the
  // written() comparison.
  for (std::size_t i = 0; i < sectors.size(); ++i) sectors[i] = static_cast<std::uint8_t>(i * 31);

  EXPECT_TRUE(disk.write_sectors(0x00ABCDEF, 9, sectors.data()));
  const std::vector<DeviceCall> expected = {
      data("write", 4608),
      control(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, 0),  // the lba is not sent
      control(wire::QV6210_USB_IOCTL_SET_DATA_LENGTH, 9),
      control(wire::QV6210_USB_IOCTL_NAND_OPS, 12),
      data("read", 8),
  };
  EXPECT_EQ(device->calls(), expected);
  EXPECT_EQ(device->written(), sectors);
}

TEST(MorvaneDiskTest, TunnelledWriteWhoseDataDidNotArriveSendsNothingMore) {
  // The write operation would commit a stale buffer into the controller's
  // command sector.
  RegisteredDevice device("\\\\.\\usb#tunnel");
  // With the data stage refused, the device must record that single write and nothing after it.
  device->refuse_write = true;
  CMorvaneDisk disk;
  disk.open(L"SPEC::\\\\.\\usb#tunnel");
  std::vector<std::uint8_t> sector(512, 0x65);
  EXPECT_EQ(message_of([&] { disk.write_sectors(0, 1, sector.data()); }),
            L"[Error] : Cannot write 1 sectors at address = 0x00000000.");
  const std::vector<DeviceCall> expected = {data("write", 512)};
  EXPECT_EQ(device->calls(), expected);
}

// Unlike the write, a read sends address, length and operation 13 first, then fetches the 1024
// data bytes (2 × 512).
TEST(MorvaneDiskTest, TunnelledReadSendsAddressLengthOperationThenReadsTheData) {
  RegisteredDevice device("\\\\.\\usb#tunnel");
  CMorvaneDisk disk;
  disk.open(L"SPEC::\\\\.\\usb#tunnel");
  std::vector<std::uint8_t> buffer(2 * 512);
  EXPECT_TRUE(disk.read_sectors(77, 2, buffer.data()));
  const std::vector<DeviceCall> expected = {
      control(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, 0),
      control(wire::QV6210_USB_IOCTL_SET_DATA_LENGTH, 2),
      control(wire::QV6210_USB_IOCTL_NAND_OPS, 13),
      data("read", 1024),
  };
  EXPECT_EQ(device->calls(), expected);
  // The last byte must hold the device's data, which shows that the whole buffer was filled.
  EXPECT_EQ(buffer[1023], 0xA5);
}

TEST(MorvaneDiskTest, RefusedOperationFailsWithTheTransferMessage) {
  RegisteredDevice device("\\\\.\\usb#refusing");
  // Refusing only the operation request makes both the write and the read fail. The address is
  // printed as 8 lower-case hex digits, so 0xAB shows as 0x000000ab.
  device->refused_control_code = wire::QV6210_USB_IOCTL_NAND_OPS;
  CMorvaneDisk disk;
  disk.open(L"SPEC::\\\\.\\usb#refusing");
  std::vector<std::uint8_t> buffer(9 * 512);
  EXPECT_EQ(message_of([&] { disk.write_sectors(0xAB, 9, buffer.data()); }),
            L"[Error] : Cannot write 9 sectors at address = 0x000000ab.");
  // Each message stands alone: the second failure does not repeat the first.
  EXPECT_EQ(message_of([&] { disk.read_sectors(0, 1, buffer.data()); }),
            L"[Error] : Cannot read 1 sectors at address = 0x00000000.");
}

// SPEC:: that is not at the start of the path does not select tunnelling, and the whole path is
// opened as a reader that takes SCSI commands. Here a CHECK CONDITION status fails the read,
// unlike with CUSBDisk.
TEST(MorvaneDiskTest, PrefixElsewhereInThePathOpensTheWholePathAsAReader) {
  RegisteredDevice device("reader SPEC::1");
  device->scsi_status = 2;  // CHECK CONDITION
  CMorvaneDisk disk;
  disk.open(L"reader SPEC::1");
  EXPECT_FALSE(disk.tunnelled());
  std::vector<std::uint8_t> buffer(512);
  EXPECT_EQ(message_of([&] { disk.read_sectors(0x1234, 1, buffer.data()); }),
            L"[Error] : Cannot read 1 sectors at address = 0x00001234.");
  device->scsi_status = 0;
  EXPECT_TRUE(disk.read_sectors(0x1234, 1, buffer.data()));
  const auto calls = device->calls();
  ASSERT_EQ(calls.size(), 2u);
  // READ(10): opcode 0x28, the address 0x1234 big-endian in bytes 2 to 5, and the count of 1 in
  // bytes 7 to 8.
  EXPECT_EQ(calls[1].cdb, (std::vector<std::uint8_t>{0x28, 0, 0, 0, 0x12, 0x34, 0, 0, 1, 0}));
  EXPECT_TRUE(calls[1].data_in);
}

// CUSBDisk succeeds even with status 2. WRITE(10) (0x2A) carries 0x01020304 big-endian as 1, 2, 3,
// 4, and a count of 3, so 1536 bytes are sent.
TEST(UsbDiskTest, ReaderSendsReadAndWriteCommandsAndIgnoresTheStatusByte) {
  RegisteredDevice device("/sim/reader0");
  device->scsi_status = 2;
  CUSBDisk disk;
  disk.open(L"/sim/reader0");
  std::vector<std::uint8_t> buffer(3 * 512, 0x11);
  EXPECT_TRUE(disk.write_sectors(0x01020304, 3, buffer.data()));
  EXPECT_TRUE(disk.read_sectors(5, 1, buffer.data()));
  const auto calls = device->calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].cdb, (std::vector<std::uint8_t>{0x2A, 0, 1, 2, 3, 4, 0, 0, 3, 0}));
  EXPECT_FALSE(calls[0].data_in);
  EXPECT_EQ(calls[0].size, 1536u);
  EXPECT_EQ(device->written(), std::vector<std::uint8_t>(1536, 0x11));
  EXPECT_EQ(calls[1].cdb, (std::vector<std::uint8_t>{0x28, 0, 0, 0, 0, 5, 0, 0, 1, 0}));
  EXPECT_EQ(buffer[0], 0x5A);
}

TEST(UsbDiskTest, FailuresAndTheClosedState) {
  RegisteredDevice device("/sim/reader1");
  device->refuse_scsi = true;
  CUSBDisk disk;
  std::vector<std::uint8_t> buffer(512);
  // A read before open fails with the transfer message and never reaches the device.
  EXPECT_EQ(message_of([&] { disk.read_sectors(0, 1, buffer.data()); }),
            L"[Error] : Cannot read 1 sectors at address = 0x00000000.");
  EXPECT_EQ(message_of([&] { disk.open(L"/sim/no-such-reader"); }),
            L"[Error] : Cannot open USB drive, /sim/no-such-reader");
  disk.open(L"/sim/reader1");
  // The refused transfer at the highest address is still reported with the full address and count.
  EXPECT_EQ(message_of([&] { disk.write_sectors(0xFFFFFFFF, 255, buffer.data()); }),
            L"[Error] : Cannot write 255 sectors at address = 0xffffffff.");
  disk.close();
  disk.close();  // closing twice is harmless
  EXPECT_FALSE(disk.is_open());
  // Counts the command block cannot carry are refused before anything is sent.
  device->refuse_scsi = false;
  disk.open(L"/sim/reader1");
  EXPECT_THROW(disk.read_sectors(0, 0, buffer.data()), CError);
  EXPECT_THROW(disk.read_sectors(0, 256, buffer.data()), CError);
  // The one recorded call is the refused write; the reads with counts of 0 and 256 threw before
  // sending anything.
  EXPECT_EQ(device->calls().size(), 1u);
}

}  // namespace
}  // namespace plessa
