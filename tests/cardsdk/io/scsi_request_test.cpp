/*
 * Checks the bytes that make_rw10_command and make_rw10_request produce for READ(10) and
 * WRITE(10). The command block is ten bytes, with the big-endian address in bytes 2 to 5 and the
 * count in byte 8. The request block is a 28-byte header followed by that command. Each expected
 * array is written out byte by byte, so any change to field order, padding or byte order fails a
 * comparison.
 */
#include "cardsdk/io/scsi_request.h"

#include <gtest/gtest.h>

#include <vector>

namespace plessa {
namespace {

// One table row: the operation, address and count passed to make_rw10_command, and the ten command
// bytes it must return.
struct CommandCase {
  std::uint8_t operation;
  std::uint32_t lba;
  std::uint32_t count;
  ScsiCommandBlock expected;
};

TEST(ScsiRequestTest, CommandBlocksByteForByte) {
  const CommandCase cases[] = {
      {kScsiRead10, 0x1234, 1, {0x28, 0, 0x00, 0x00, 0x12, 0x34, 0, 0, 0x01, 0}},
      {kScsiWrite10, 0xA1B2C3D4, 255, {0x2A, 0, 0xA1, 0xB2, 0xC3, 0xD4, 0, 0, 0xFF, 0}},
      {kScsiRead10, 0, 9, {0x28, 0, 0, 0, 0, 0, 0, 0, 0x09, 0}},
      {kScsiWrite10, 7, 0x1FF, {0x2A, 0, 0, 0, 0, 7, 0, 0, 0xFF, 0}},  // only the low byte fits
  };
  for (const auto& c : cases) {
    EXPECT_EQ(make_rw10_command(c.operation, c.lba, c.count), c.expected) << std::hex << c.lba;
  }
}

TEST(ScsiRequestTest, RequestBlockLayout) {
  // A count of 2 should give 2 x 512 = 1024 transfer bytes, stored little-endian as 0x00 0x04.
  // DataIn is set because this is a read, and with no sense length byte 7 is 0.
  const ScsiRequestBlock read = make_rw10_request(kScsiRead10, 0x01020304, 2, nullptr, 0);
  const auto bytes = read.bytes();
  const std::vector<std::uint8_t> header(bytes.begin(), bytes.begin() + 28);
  const std::vector<std::uint8_t> expected_header = {
      44, 0,           // Length
      0,               // ScsiStatus
      0, 1, 0,         // PathId, TargetId, Lun
      10,              // CdbLength
      0,               // SenseInfoLength
      1,               // DataIn
      0, 0, 0,         // alignment
      0x00, 0x04, 0, 0,  // DataTransferLength = 1024
      6, 0, 0, 0,      // TimeOutValue
      0, 0, 0, 0,      // DataBuffer
      48, 0, 0, 0,     // SenseInfoOffset
  };
  EXPECT_EQ(header, expected_header);
  // Bytes 28 to 37 repeat the command block: address 0x01020304 is split high byte first into
  // bytes 2 to 5, and the count 2 sits in byte 8.
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 28, bytes.begin() + 38),
            (std::vector<std::uint8_t>{0x28, 0, 1, 2, 3, 4, 0, 0, 2, 0}));
  EXPECT_EQ(bytes.size(), 80u);

  // A write with sense length 24 puts 24 in byte 7 and clears the direction byte 8. One sector
  // gives 512 transfer bytes.
  const ScsiRequestBlock write = make_rw10_request(kScsiWrite10, 0, 1, nullptr, 24);
  EXPECT_EQ(write.bytes()[7], 24);
  EXPECT_EQ(write.bytes()[8], 0);
  EXPECT_EQ(write.data_transfer_length, 512u);
}

}  // namespace
}  // namespace plessa
