// What the simulated device refuses because the device contract does not
// allow it: each breach is refused (the control call fails), noted in the
// trace and marked there as a breach.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "sim/in_process.h"
#include "sim/nand_flash.h"
#include "sim/sd_card.h"
#include "sim/soc_device.h"
#include "tests/sim/host.h"
#include "wire/nand_word.h"
#include "wire/requests.h"

namespace qvsim {
namespace {

using test::Host;
using test::pattern;

// Load addresses used for the stage-two image here and the stage-one image below.
constexpr std::uint32_t kStageTwo = 0x80C00000;
constexpr std::uint32_t kStageOne = 0x80002000;

struct Bench {
  Bench()
      : device(std::make_shared<SocDevice>(Chip::qv6320, "contract")),
        registration("\\\\?\\USB#Vid_1234&Pid_5678#contract#{198b2804-759e-4e55-afd9-9184d66f816a}", device),
        host(registration.path()) {
    device->attach_nand(std::make_shared<NandFlash>(*find_nand_part("K9F2G08U0B")));
    device->attach_card(std::make_shared<SdCard>(4096));
    device->set_trace(trace);
  }
  bool to_stage_one() {
    return host.request(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, kStageOne) && host.write(pattern(64)) &&
           host.request(wire::QV6210_USB_IOCTL_PROG_START1, kStageOne);
  }
  bool to_stage_two() {
    return to_stage_one() && host.request(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, kStageTwo) &&
           host.write(pattern(64)) && host.request(wire::QV6210_USB_IOCTL_FLUSH_CACHES) &&
           host.request(wire::QV6210_USB_IOCTL_PROG_START2, kStageTwo);
  }
  bool configured() {
    // Reading the status consumes the CONFIGRATION answer; without that, the next request would be
    // refused as in the first table row.
    return to_stage_two() && host.write(test::handoff_record(2048, 64, 64)) &&
           host.request(wire::QV6210_USB_IOCTL_CONFIGRATION, 1) && host.status() == 0u;
  }
  bool sd_write(std::size_t bytes, std::uint32_t sectors) {
    // Data goes first, then address 8 and the sector count, then SD_WRITE; the rows pass 1024
    // bytes with 1 sector and 512 bytes with 0 sectors.
    return host.write(pattern(bytes)) && host.request(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, 8) &&
           host.request(wire::QV6210_USB_IOCTL_SET_DATA_LENGTH, sectors) && host.nand(wire::NAND_OP_SD_WRITE);
  }

  std::shared_ptr<MemoryTrace> trace = std::make_shared<MemoryTrace>();
  std::shared_ptr<SocDevice> device;
  InProcessDevice registration;
  Host host;
};

struct BreachCase {
  const char* what;
  std::function<bool(Bench&)> arrange;  // brings the device to the point of the breach
  std::function<bool(Bench&)> breach;   // the request the device must refuse (true = accepted)
  const char* note;
};

class Breach : public ::testing::TestWithParam<BreachCase> {};

TEST_P(Breach, IsRefusedAndMarkedInTheTrace) {
  const BreachCase& c = GetParam();
  Bench b;
  // On failure the message shows the last trace record, so it is clear which arranging step the
  // device refused.
  ASSERT_TRUE(c.arrange(b)) << c.what << ": " << (b.trace->records().empty() ? "" : b.trace->records().back().request + " " + b.trace->records().back().note);
  EXPECT_FALSE(c.breach(b)) << c.what;
  const auto records = b.trace->records();
  ASSERT_FALSE(records.empty());
  // The breach must be the final record, refused and flagged, with exactly the expected note.
  EXPECT_FALSE(records.back().accepted);
  EXPECT_TRUE(records.back().breach) << c.what;
  EXPECT_EQ(records.back().note, c.note);
  // Everything before the breach kept to the contract.
  for (std::size_t i = 0; i + 1 < records.size(); ++i) EXPECT_FALSE(records[i].breach) << records[i].note;
}

// Rows are named row0, row1 and so on by index, so reordering the table renames the tests.
INSTANTIATE_TEST_SUITE_P(
    Table, Breach,
    ::testing::Values(
        BreachCase{"a request while the status of the last one is unread",
                   [](Bench& b) { return b.configured() && b.host.nand(wire::NAND_OP_ERASE); },
                   [](Bench& b) { return b.host.request(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, 0); },
                   "8 bytes of the last answer left unread"},
        BreachCase{"a request while read data is unread",
                   [](Bench& b) {
                     // An SD read of 2 sectors, of which only 512 bytes are read, leaves 512 bytes
                     // pending for the next request.
                     return b.configured() && b.host.request(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, 0) &&
                            b.host.request(wire::QV6210_USB_IOCTL_SET_DATA_LENGTH, 2) &&
                            b.host.nand(wire::NAND_OP_SD_READ) && b.host.read(512);
                   },
                   [](Bench& b) { return b.host.cpu_info().has_value(); },
                   "512 bytes of the last answer left unread"},
        BreachCase{"a NAND operation before CONFIGRATION", [](Bench& b) { return b.to_stage_two(); },
                   [](Bench& b) { return b.host.nand(wire::NAND_OP_READ_ID); }, "NAND operation before CONFIGRATION"},
        BreachCase{"an SD operation before CONFIGRATION", [](Bench& b) { return b.to_stage_two(); },
                   [](Bench& b) { return b.host.nand(wire::NAND_OP_SD_INIT); }, "NAND operation before CONFIGRATION"},
        BreachCase{"an SD write longer than the set sectors", [](Bench& b) { return b.configured(); },
                   [](Bench& b) { return b.sd_write(1024, 1); }, "SD write longer than the set sector count"},
        BreachCase{"an SD write of 0 sectors", [](Bench& b) { return b.configured(); },
                   [](Bench& b) { return b.sd_write(512, 0); }, "SD write of 0 sectors"},
        BreachCase{"FLUSH_CACHES before the stage-one image", [](Bench&) { return true; },
                   [](Bench& b) { return b.host.request(wire::QV6210_USB_IOCTL_FLUSH_CACHES); },
                   "FLUSH_CACHES before the stage-one image runs"},
        BreachCase{"stage two started with the caches flushed before its image",
                   [](Bench& b) {
                     // The caches are flushed before the stage-two image is written, so
                     // PROG_START2 must be refused.
                     return b.to_stage_one() && b.host.request(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, kStageTwo) &&
                            b.host.request(wire::QV6210_USB_IOCTL_FLUSH_CACHES) && b.host.write(pattern(64));
                   },
                   [](Bench& b) { return b.host.request(wire::QV6210_USB_IOCTL_PROG_START2, kStageTwo); },
                   "caches not flushed after the image"},
        BreachCase{"an erase on an absent chip", [](Bench& b) { return b.configured(); },
                   [](Bench& b) { return b.host.nand(wire::NAND_OP_ERASE, 1); }, "chip 1 is not fitted"},
        BreachCase{"an ID read of an absent chip", [](Bench& b) { return b.configured(); },
                   [](Bench& b) { return b.host.nand(wire::NAND_OP_READ_ID, 3); }, "chip 3 is not fitted"},
        BreachCase{"a page read of an absent chip", [](Bench& b) { return b.configured(); },
                   [](Bench& b) { return b.host.nand(wire::NAND_OP_READ, 2, 2); }, "chip 2 is not fitted"}),
    [](const ::testing::TestParamInfo<BreachCase>& info) { return "row" + std::to_string(info.index); });

// Nothing corrupts data on the simulated link, so a piece whose CRC does not
// match was cut otherwise than the record told the device: the program is
// answered 0xFFFFFFFF as the contract says, and the trace marks the breach.
TEST(Breach, AProgramWhoseCrcDoesNotMatchItsPieceIsMarked) {
  Bench b;
  ASSERT_TRUE(b.configured());
  // Plain pattern data is sent, so the bytes where the piece's CRC would sit do not hold its CRC.
  ASSERT_TRUE(b.host.write(pattern(2048 + 2112)));
  ASSERT_TRUE(b.host.request(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, 0));
  ASSERT_TRUE(b.host.request(wire::QV6210_USB_IOCTL_SET_DATA_LENGTH, 2));
  ASSERT_TRUE(b.host.nand(wire::NAND_OP_PROGRAM, 1, 3));
  // The program request itself is accepted; the refusal shows up as the status 0xFFFFFFFF.
  EXPECT_EQ(b.host.status(), 0xFFFFFFFFu);
  const auto records = b.trace->records();
  ASSERT_FALSE(records.empty());
  EXPECT_TRUE(records.back().breach);
  EXPECT_EQ(records.back().note, "piece CRC does not match");
}

// A record may describe pages smaller than the CRC itself: their CRC unit
// cannot carry one, whatever the data's length, so the program is refused
// without the device reading past what the host sent.
TEST(Breach, AProgramWhoseCrcUnitIsShorterThanTheCrcIsRefused) {
  // 3 bytes are fewer than a 32-bit CRC and 8 bytes are more. Both are refused, because the 1-byte
  // pages in the record leave no room for a CRC whatever the data length.
  for (const std::size_t bytes : {std::size_t{3}, std::size_t{8}}) {
    SCOPED_TRACE(bytes);
    Bench b;
    ASSERT_TRUE(b.to_stage_two());
    ASSERT_TRUE(b.host.write(test::handoff_record(1, 64, 0)));
    ASSERT_TRUE(b.host.request(wire::QV6210_USB_IOCTL_CONFIGRATION, 1));
    ASSERT_EQ(b.host.status(), 0u);
    ASSERT_TRUE(b.host.write(pattern(bytes)));
    ASSERT_TRUE(b.host.request(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, 0));
    ASSERT_TRUE(b.host.request(wire::QV6210_USB_IOCTL_SET_DATA_LENGTH, 1));
    ASSERT_TRUE(b.host.nand(wire::NAND_OP_PROGRAM, 2, 3));
    EXPECT_EQ(b.host.status(), 0xFFFFFFFFu);
    const auto records = b.trace->records();
    ASSERT_FALSE(records.empty());
    // Here the status is also 0xFFFFFFFF, but the note names the missing CRC unit rather than a
    // mismatch.
    EXPECT_EQ(records.back().note, "no CRC unit");
  }
}

}  // namespace
}  // namespace qvsim
