// The SoC route against the simulated device: sectors tunnelled through the
// boot driver's requests reach the card behind stage two, always at the
// device-side address 0, in the order the driver expects.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "cardsdk/base/error.h"
#include "cardsdk/io/morvane_disk.h"
#include "sim/in_process.h"
#include "sim/sd_card.h"
#include "sim/soc_device.h"
#include "sim/trace.h"

namespace plessa {
namespace {

constexpr const char* kLink = "\\\\?\\USB#Vid_1234&Pid_5678#card0#{198b2804-759e-4e55-afd9-9184d66f816a}";
constexpr const wchar_t* kToolPath = L"SPEC::\\\\.\\usb#vid_1234&pid_5678#card0#{198b2804-759e-4e55-afd9-9184d66f816a}";

class MorvaneDiskSimTest : public testing::Test {
 protected:
  MorvaneDiskSimTest() {
    auto soc = std::make_shared<qvsim::SocDevice>(qvsim::Chip::qv6210, "port0");
    soc->start_in_stage_two(std::array<std::uint8_t, 92>{});  // configured before: only the card matters
    soc->attach_card(card_);
    soc->set_trace(trace_);
    device_ = std::make_unique<qvsim::InProcessDevice>(kLink, soc);
  }

  std::shared_ptr<qvsim::SdCard> card_ = std::make_shared<qvsim::SdCard>(4096);
  std::shared_ptr<qvsim::MemoryTrace> trace_ = std::make_shared<qvsim::MemoryTrace>();
  std::unique_ptr<qvsim::InProcessDevice> device_;
};

std::vector<std::uint8_t> pattern(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 13);
  return bytes;
}

TEST_F(MorvaneDiskSimTest, NineSectorWriteAndReadBackThroughTheDriver) {
  CMorvaneDisk disk;
  disk.open(kToolPath);
  const std::vector<std::uint8_t> sectors = pattern(9 * 512, 3);
  ASSERT_TRUE(disk.write_sectors(0x1000, 9, sectors.data()));
  EXPECT_EQ(card_->sectors(0, 9), sectors);  // the lba stays on the host side

  std::vector<std::uint8_t> back(9 * 512);
  ASSERT_TRUE(disk.read_sectors(0x1000, 9, back.data()));
  EXPECT_EQ(back, sectors);

  const auto records = trace_->records();
  ASSERT_EQ(records.size(), 6u);
  const char* expected_requests[] = {"SET_DATA_ADDRESS", "SET_DATA_LENGTH", "NAND_OPS",
                                     "SET_DATA_ADDRESS", "SET_DATA_LENGTH", "NAND_OPS"};
  const std::uint32_t expected_arguments[] = {0, 9, 12, 0, 9, 13};
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(records[i].request, expected_requests[i]);
    EXPECT_EQ(records[i].argument, expected_arguments[i]);
    EXPECT_TRUE(records[i].accepted);
    EXPECT_TRUE(records[i].note.empty()) << records[i].note;  // e.g. an unread status record
  }
  // The write's data went before its operation, which answered a status.
  EXPECT_EQ(records[2].data_in, 4608u);
  EXPECT_EQ(records[2].data_in_digest, qvsim::fnv1a64(sectors.data(), sectors.size()));
  EXPECT_EQ(records[2].status, 0u);
  EXPECT_EQ(records[5].data_out, 4608u);
}

TEST_F(MorvaneDiskSimTest, UnpluggedDeviceFailsWithTheTransferMessages) {
  CMorvaneDisk disk;
  disk.open(kToolPath);
  device_->device().unplug();
  std::vector<std::uint8_t> buffer(512);
  try {
    disk.read_sectors(0x20, 1, buffer.data());
    ADD_FAILURE() << "read from an unplugged device";
  } catch (const CError& error) {
    EXPECT_EQ(error.message(), L"[Error] : Cannot read 1 sectors at address = 0x00000020.");
  }
  EXPECT_THROW(disk.write_sectors(0, 1, buffer.data()), CError);
  EXPECT_THROW(disk.open(kToolPath), CError);
}

}  // namespace
}  // namespace plessa
