/*
 * Checks the simulated SD card both through a booted 6430 device and on its own. CardDevice builds
 * the device with sd media, registers it in-process as sd-device, opens a Host on that name,
 * attaches a 4096-sector card and boots. Its write and request_read helpers wrap the address,
 * length and SD request sequence. The last test calls the card's own read and corruption settings
 * directly.
 */
#include "sim/sd_card.h"

#include <gtest/gtest.h>

#include "sim/in_process.h"
#include "sim/soc_device.h"
#include "tests/sim/host.h"
#include "wire/nand_word.h"
#include "wire/requests.h"

namespace qvsim {
namespace {

using test::Host;
using test::pattern;

// Members initialise in declaration order: card exists before the body attaches it, and
// registration exists before host opens sd-device. Reordering the fields breaks that.
struct CardDevice {
  CardDevice() : device(std::make_shared<SocDevice>(Chip::qv6430, "sd")), registration("sd-device", device),
                 host("sd-device") {
    device->attach_card(card);
    booted = test::boot_and_configure(host, 0x80000000, test::handoff_record(2048, 64, 64));
  }

  // Sends the data, then the sector address and count, then the SD write. It returns nullopt if
  // any step is refused, otherwise the write's status, which the tests expect to be 0 on success
  // and 1 on failure.
  std::optional<std::uint32_t> write(std::uint32_t sector, const std::vector<std::uint8_t>& data,
                                     std::uint32_t count) {
    if (!host.write(data) || !host.request(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, sector) ||
        !host.request(wire::QV6210_USB_IOCTL_SET_DATA_LENGTH, count) || !host.nand(wire::NAND_OP_SD_WRITE))
      return std::nullopt;
    return host.status();
  }

  // Mode 2 is the default read; the tunnel test passes mode 0.
  bool request_read(std::uint32_t sector, std::uint32_t count, unsigned mode = 2) {
    return host.request(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, sector) && host.request(wire::QV6210_USB_IOCTL_SET_DATA_LENGTH, count) &&
           host.nand(wire::NAND_OP_SD_READ, 0, mode);
  }

  std::shared_ptr<SdCard> card = std::make_shared<SdCard>(4096);
  std::shared_ptr<SocDevice> device;
  InProcessDevice registration;
  Host host;
  bool booted = false;
};

TEST(SdCard, WrittenSectorsReadBackWithoutAStatusRecord) {
  CardDevice d;
  ASSERT_TRUE(d.booted);
  const auto data = pattern(3 * 512, 5);
  // Writes the three sectors 2, 3 and 4.
  EXPECT_EQ(d.write(2, data, 3), 0u);
  EXPECT_EQ(d.card->sectors(2, 3), data);
  EXPECT_EQ(d.card->sectors(1, 1), std::vector<std::uint8_t>(512, 0)) << "never-written sectors read as zero";

  // Reading sectors 1 to 4 returns the zero sector first, so the written data starts 512 bytes in.
  ASSERT_TRUE(d.request_read(1, 4));
  const auto back = d.host.read(4 * 512);
  ASSERT_TRUE(back);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), back->begin() + 512));
  EXPECT_FALSE(d.host.status()) << "SD reads end without a status";
}

// The card library's tunnel: address word 0, chip 0, mode 0.
TEST(SdCard, TunnelledTransfersUseAddressZero) {
  CardDevice d;
  ASSERT_TRUE(d.booted);
  const auto sectors = pattern(9 * 512, 6);
  EXPECT_EQ(d.write(0, sectors, 9), 0u);
  ASSERT_TRUE(d.request_read(0, 9, 0));
  EXPECT_EQ(d.host.read(9 * 512), sectors);
}

TEST(SdCard, FailedWritesAnswerNonzero) {
  CardDevice d;
  ASSERT_TRUE(d.booted);
  // Sector 4095 plus two sectors runs one past the 4096-sector card; 1000 bytes fall short of the
  // 1024 that two sectors need.
  EXPECT_EQ(d.write(4095, pattern(1024), 2), 1u) << "past the end of the card";
  EXPECT_EQ(d.write(0, pattern(1000), 2), 1u) << "less data than the sector count";
  d.card->set_failing_sectors({10});
  // Sectors 8 to 11 include failing sector 10, and the failed write stores nothing, not even
  // sector 8.
  EXPECT_EQ(d.write(8, pattern(2048), 4), 1u);
  EXPECT_EQ(d.card->sectors(8, 1), std::vector<std::uint8_t>(512, 0));
  EXPECT_FALSE(d.request_read(4095, 2)) << "a read past the end is not served";
}

// The device's fault plan reaches its card's sectors the way the command
// line gives them: a failing sector fails the whole write that touches it
// and stores nothing; a corrupted read leaves the card's data right.
TEST(SdCard, ThePlansSdFaultsFailWritesAndCorruptReads) {
  CardDevice d;
  ASSERT_TRUE(d.booted);
  FaultPlan plan;
  ASSERT_EQ(add_fault(plan, "sd-fail=10"), "");
  ASSERT_EQ(add_fault(plan, "sd-corrupt-read=0x21@1"), "");
  ASSERT_EQ(add_fault(plan, "sd-corrupt-read=40"), "");
  d.device->set_faults(plan);
  EXPECT_EQ(d.write(8, pattern(1024), 2), 0u) << "sectors 8-9 lie before the failing one";
  // Two sectors from 9 cover 9 and 10, so this write fails; sector 11, after the failing one,
  // writes fine.
  EXPECT_EQ(d.write(9, pattern(1024), 2), 1u);
  EXPECT_EQ(d.card->sectors(10, 1), std::vector<std::uint8_t>(512, 0));
  EXPECT_EQ(d.write(11, pattern(512), 1), 0u);

  const auto data = pattern(16 * 512, 3);
  ASSERT_EQ(d.write(32, data, 16), 0u);
  // Sector 0x21 (33) is one sector into the 32-47 range and is corrupted only on the first read.
  // Sector 40 is eight sectors in and is corrupted on every read, each by inverting its first
  // byte.
  for (const bool first_read : {true, false}) {
    ASSERT_TRUE(d.request_read(32, 16));
    auto back = d.host.read(16 * 512);
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)[512], first_read ? data[512] ^ 0xFF : data[512]) << "sector 0x21, corrupted once";
    EXPECT_EQ((*back)[8 * 512], data[8 * 512] ^ 0xFF) << "sector 40, corrupted on every read";
    (*back)[512] = data[512];
    (*back)[8 * 512] = data[8 * 512];
    EXPECT_EQ(*back, data) << "only the first byte of a corrupted sector differs";
  }
  // Corruption changes only the returned data; the stored sectors are intact.
  EXPECT_EQ(d.card->sectors(32, 16), data);
}

TEST(SdCard, InitRecordsItsParameter) {
  CardDevice d;
  ASSERT_TRUE(d.booted);
  // The third argument, 7, is the init parameter the card records.
  ASSERT_TRUE(d.host.nand(wire::NAND_OP_SD_INIT, 0, 7));
  EXPECT_EQ(d.host.status(), 0u);
  EXPECT_EQ(d.card->last_init_parameter(), 7u);
  EXPECT_FALSE(d.host.nand(wire::NAND_OP_OPEN_CARD)) << "a plain card has nothing to open";
  EXPECT_FALSE(d.host.nand(wire::NAND_OP_CARD_INFO));
}

}  // namespace
}  // namespace qvsim

namespace qvsim {
namespace {

TEST(SdCard, CorruptReadsOnceOrAlways) {
  SdCard card(64);
  card.put_sectors(3, test::pattern(1024));
  // A count of 1 corrupts sectors 3 and 4 for one read, so the second read is clean.
  card.set_corrupt_read_sectors({3, 4}, 1);
  std::vector<std::uint8_t> out(1024);
  ASSERT_TRUE(card.read({0, 0, 3, 2}, out));
  EXPECT_NE(out, test::pattern(1024));
  ASSERT_TRUE(card.read({0, 0, 3, 2}, out));
  EXPECT_EQ(out, test::pattern(1024));
  // Without a count, sector 4 is corrupted on every read; out[0] is its first byte, which sits at
  // offset 512 in the pattern.
  card.set_corrupt_read_sectors({4});
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(card.read({0, 0, 4, 1}, std::span(out).first(512)));
    EXPECT_NE(out[0], test::pattern(1024)[512]);
  }
}

}  // namespace
}  // namespace qvsim
