/*
 * Runs SCSI commands against a simulated card reader. Reader puts an 0x2000-sector SdCard behind a
 * CardReader and registers it as the endpoint PhysicalDrive9. It then opens that endpoint through
 * the platform device calls. Commands travel as CDBs through device_scsi; the tests check the data
 * moved, the trace records, and the sense data that REQUEST SENSE returns after each refusal.
 */
#include "sim/card_reader.h"

#include <gtest/gtest.h>

#include "sim/sd_card.h"
#include "tests/sim/host.h"

namespace qvsim {
namespace {

struct Reader {
  Reader() {
    // The trace is attached before registration, so every command sent through the handle is
    // recorded.
    reader->set_trace(trace);
    platform::register_device_endpoint("\\\\.\\PhysicalDrive9", reader);
    handle = platform::device_open("\\\\.\\PhysicalDrive9", nullptr);
  }
  ~Reader() {
    // The handle is closed before the endpoint is unregistered, the reverse of the order in the
    // constructor.
    platform::device_close(handle);
    platform::unregister_device_endpoint("\\\\.\\PhysicalDrive9");
  }
  // Sends `cdb`; the SCSI status, or -1 when the command was not delivered.
  int command(std::vector<std::uint8_t> cdb, std::vector<std::uint8_t>& data, bool data_in) {
    std::uint8_t status = 0xFF;
    if (!platform::device_scsi(handle, cdb.data(), cdb.size(), data.data(), data.size(), data_in, &status))
      return -1;
    return status;
  }
  std::shared_ptr<SdCard> card = std::make_shared<SdCard>(0x2000);
  std::shared_ptr<CardReader> reader = std::make_shared<CardReader>(card, 0x2000);
  std::shared_ptr<MemoryTrace> trace = std::make_shared<MemoryTrace>();
  platform::DeviceHandle handle;
};

TEST(CardReader, ReadAndWriteTenMoveCardSectors) {
  Reader r;
  ASSERT_NE(r.handle, platform::invalid_device_handle);
  auto data = test::pattern(2 * 512, 3);
  // WRITE(10): LBA from bytes 2-5 is 0x00001234, and the length from bytes 7-8 is 2 sectors, so
  // 1024 bytes go out with data_in false.
  EXPECT_EQ(r.command({0x2A, 0, 0, 0, 0x12, 0x34, 0, 0, 2, 0}, data, false), 0);
  EXPECT_EQ(r.card->sectors(0x1234, 2), data);
  std::vector<std::uint8_t> back(512);
  // READ(10) of the single sector 0x1235 returns the second 512 bytes just written.
  EXPECT_EQ(r.command({0x28, 0, 0, 0, 0x12, 0x35, 0, 0, 1, 0}, back, true), 0);
  EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin() + 512));
  const auto records = r.trace->records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].request, "WRITE_10");
  EXPECT_EQ(records[0].argument, 0x1234u);
  EXPECT_EQ(records[0].data_in, 1024u);
  EXPECT_EQ(records[1].request, "READ_10");
  EXPECT_EQ(records[1].data_out, 512u);
}

// Commands the reader refuses answer CHECK CONDITION with their sense.
TEST(CardReader, RefusedCommandsAndTheirSense) {
  Reader r;
  struct Case {
    const char* what;
    std::vector<std::uint8_t> cdb;
    std::size_t data;
    bool data_in;
    std::uint8_t sense_key, asc;
  };
  // Sense key 5 is ILLEGAL REQUEST. ASC 0x24 means an invalid CDB field, 0x21 an LBA out of range
  // (0x1FFF plus 2 sectors runs past the 0x2000-sector card), and 0x20 an unknown operation code.
  const Case cases[] = {
      {"length differs from the data", {0x28, 0, 0, 0, 0, 0, 0, 0, 2, 0}, 512, true, 5, 0x24},
      {"write sent as data-in", {0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 512, true, 5, 0x24},
      {"past the end of the card", {0x28, 0, 0, 0, 0x1F, 0xFF, 0, 0, 2, 0}, 1024, true, 5, 0x21},
      {"unknown operation", {0xA8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, true, 5, 0x20},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> data(c.data);
    // Status 2 is CHECK CONDITION.
    EXPECT_EQ(r.command(c.cdb, data, c.data_in), 2) << c.what;
    std::vector<std::uint8_t> sense(18);
    // REQUEST SENSE (0x03) with an allocation length of 18 returns fixed-format sense: byte 2
    // holds the key and byte 12 the ASC.
    ASSERT_EQ(r.command({0x03, 0, 0, 0, 18, 0}, sense, true), 0);
    EXPECT_EQ(sense[2], c.sense_key) << c.what;
    EXPECT_EQ(sense[12], c.asc) << c.what;
  }
  r.card->set_failing_sectors({7});
  std::vector<std::uint8_t> data(512);
  // Sector 7 fails on the card, so a write there returns CHECK CONDITION.
  EXPECT_EQ(r.command({0x2A, 0, 0, 0, 0, 7, 0, 0, 1, 0}, data, false), 2) << "card write failure";
  std::vector<std::uint8_t> capacity(8);
  ASSERT_EQ(r.command({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, capacity, true), 0);
  // READ CAPACITY(10) is big-endian: last LBA 0x00001FFF (0x2000 sectors minus one) and block
  // length 0x200, i.e. 512.
  EXPECT_EQ(capacity, (std::vector<std::uint8_t>{0, 0, 0x1F, 0xFF, 0, 0, 2, 0}));
  std::uint8_t in[512] = {}, out[512];
  EXPECT_FALSE(platform::device_control(r.handle, 0x220000, in, out)) << "no boot driver behind a reader";
  r.reader->unplug();
  // After unplug, even TEST UNIT READY is not delivered, so command returns -1 rather than a
  // status.
  EXPECT_EQ(r.command({0x00, 0, 0, 0, 0, 0}, data, true), -1);
}

}  // namespace
}  // namespace qvsim
