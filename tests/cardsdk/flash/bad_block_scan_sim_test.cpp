// The bad block scan against a simulated Kavix card: the rounds cover every
// block of the scanned chips, the map ends with exactly the card's bad
// blocks, and a controller that makes no progress ends the scan with
// 0x5000009.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "cardsdk/base/error.h"
#include "cardsdk/flash/bad_block_scan.h"
#include "cardsdk/flash/flash.h"
#include "cardsdk/io/maker_cmd.h"
#include "cardsdk/io/morvane_disk.h"
#include "platform/codepage.h"
#include "sim/in_process.h"
#include "sim/kavix_card.h"
#include "sim/soc_device.h"

namespace plessa {
namespace {

constexpr const char* kLink = "\\\\?\\USB#Vid_1234&Pid_5678#kavixscan#{198b2804-759e-4e55-afd9-9184d66f816a}";
constexpr const wchar_t* kToolPath =
    L"SPEC::\\\\.\\usb#vid_1234&pid_5678#kavixscan#{198b2804-759e-4e55-afd9-9184d66f816a}";

std::wstring kit_root() {
  const char* bin = std::getenv("TARNBECK_BIN_DIR");
  return platform::utf8_to_wide((std::filesystem::path(bin ? bin : "bin") / "tool_cfg" / "Kavix").string());
}

// K9F2G08U0B: 2048 blocks of 64 pages of 2 KiB, one die.
const FlashBlockGeometry kGeometry{2048, 1, 64, 2};

class BadBlockScanSimTest : public testing::Test {
 protected:
  void start(std::set<std::uint32_t> chip0, std::set<std::uint32_t> chip1, bool stall = false) {
    qvsim::KavixSpec spec;
    spec.scan_stall = stall;
    spec.chips[0] = *qvsim::find_nand_part("K9F2G08U0B");
    spec.chips[1] = *qvsim::find_nand_part("K9F2G08U0B");
    spec.bad_blocks[0] = std::move(chip0);
    spec.bad_blocks[1] = std::move(chip1);
    card_ = std::make_shared<qvsim::KavixCard>(std::move(spec));
    auto soc = std::make_shared<qvsim::SocDevice>(qvsim::Chip::qv6210, "port0");
    soc->start_in_stage_two(std::array<std::uint8_t, 92>{});  // configured before: only the card matters
    soc->attach_card(card_);
    device_ = std::make_unique<qvsim::InProcessDevice>(kLink, soc);
    channel_.set_vendor_firmware_directory(kit_root() + L"\\CardFw\\Vendor");
    channel_.set_disk(std::make_unique<CMorvaneDisk>());
    channel_.disk()->open(kToolPath);
    support_list_.Load(kit_root() + L"\\Flash\\FlashSupportList.ini");
    channel_.GetControllerType();
    flash_.Identify(channel_, kit_root() + L"\\Flash", support_list_, 0);
    channel_.WriteParameterSector();
    if (channel_.LoadVendorFirmware(2)) channel_.WriteParameterSector();
  }
  void TearDown() override {
    if (card_) {
      EXPECT_EQ(card_->protocol_problems(), std::vector<std::string>{});
    }
  }

  CFlash flash_;
  CMakerCmd channel_{&flash_};
  CFlashSupportList support_list_;
  std::shared_ptr<qvsim::KavixCard> card_;
  std::unique_ptr<qvsim::InProcessDevice> device_;
};

TEST_F(BadBlockScanSimTest, MapHoldsExactlyTheCardsBadBlocks) {
  start({5, 77, 2047}, {0, 300});
  const unsigned chips[] = {0, 1};
  CFlashBlockMap map = CFlashBlockMap::shaped(kGeometry, chips);
  scan_bad_blocks(channel_, map, 0b11);
  EXPECT_EQ(map.chip(0).bad_blocks(), (std::vector<std::uint16_t>{5, 77, 2047}));
  EXPECT_EQ(map.chip(1).bad_blocks(), (std::vector<std::uint16_t>{0, 300}));
  EXPECT_EQ(card_->state().commands.at("SCAN"), 8u) << "2048 blocks in rounds of 256";
}

TEST_F(BadBlockScanSimTest, OnlyTheChipsOfTheMaskAreScanned) {
  start({5}, {300});
  const unsigned chips[] = {0, 1};
  CFlashBlockMap map = CFlashBlockMap::shaped(kGeometry, chips);
  scan_bad_blocks(channel_, map, 0b10);
  EXPECT_EQ(map.chip(0).bad_blocks(), std::vector<std::uint16_t>{});
  EXPECT_EQ(map.chip(1).bad_blocks(), std::vector<std::uint16_t>{300});
}

TEST_F(BadBlockScanSimTest, AnswersWithMoreBadBlocksThanFitTakeMoreRounds) {
  std::set<std::uint32_t> many;
  for (std::uint32_t b = 0; b < 600; ++b) many.insert(b);
  start(many, {});
  const unsigned chips[] = {0, 1};
  CFlashBlockMap map = CFlashBlockMap::shaped(kGeometry, chips);
  scan_bad_blocks(channel_, map, 0b01);
  EXPECT_EQ(map.chip(0).bad_block_count(), 600u);
}

TEST_F(BadBlockScanSimTest, AScanWithoutProgressEndsWithTheScanError) {
  start({}, {}, true);
  const unsigned chips[] = {0, 1};
  CFlashBlockMap map = CFlashBlockMap::shaped(kGeometry, chips);
  try {
    scan_bad_blocks(channel_, map, 0b11);
    FAIL() << "the scan ended";
  } catch (const CError& error) {
    EXPECT_EQ(error.code(), 0x5000009);
    EXPECT_EQ(error.message(), L"[Error] : Scan bad block.");
  }
  EXPECT_EQ(card_->state().commands.at("SCAN"), 2u) << "the second round made no progress";
}

}  // namespace
}  // namespace plessa
