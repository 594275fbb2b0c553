// The bad block scan against a simulated Kavix card: the rounds cover every
// block of the scanned chips, the map ends with exactly the card's bad
// blocks, and a controller that makes no progress ends the scan with
// 0x5000009.
#include <gtest/gtest.h>

#include <memory>

#include "cardsdk/base/error.h"
#include "cardsdk/flash/bad_block_scan.h"
#include "cardsdk/flash/flash.h"
#include "cardsdk/io/maker_cmd.h"
#include "sim/kavix_card.h"
#include "tests/cardsdk/flash/kavix_sim_fixture.h"

namespace plessa {
namespace {

// K9F2G08U0B: 2048 blocks of 64 pages of 2 KiB, one die.
const FlashBlockGeometry kGeometry{2048, 1, 64, 2};

// Fixture that brings up a simulated two-chip card with chosen bad blocks before each scan.
class BadBlockScanSimTest : public test::KavixSimTest {
 protected:
  // chip0 and chip1 are the block numbers the simulated card reports as bad on chips 0 and 1.
  // stall makes the simulated controller stop advancing the scan.
  void start(std::set<std::uint32_t> chip0, std::set<std::uint32_t> chip1, bool stall = false) {
    qvsim::KavixSpec spec;
    spec.scan_stall = stall;
    spec.bad_blocks[0] = std::move(chip0);
    spec.bad_blocks[1] = std::move(chip1);
    connect_and_identify(two_chips(std::move(spec)));
    // The parameter sector is written only when LoadVendorFirmware reports success.
    if (channel_.LoadVendorFirmware(2)) channel_.WriteParameterSector();
  }
};

TEST_F(BadBlockScanSimTest, MapHoldsExactlyTheCardsBadBlocks) {
  start({5, 77, 2047}, {0, 300});
  const unsigned chips[] = {0, 1};
  CFlashBlockMap map = CFlashBlockMap::shaped(kGeometry, chips);
  // The mask selects chips by bit, with bit n for chip n, so 0b11 scans both chips. The next test
  // shows that a cleared bit leaves its chip unscanned.
  scan_bad_blocks(channel_, map, 0b11);
  EXPECT_EQ(map.chip(0).bad_blocks(), (std::vector<std::uint16_t>{5, 77, 2047}));
  EXPECT_EQ(map.chip(1).bad_blocks(), (std::vector<std::uint16_t>{0, 300}));
  // Eight commands cover 2048 blocks at 256 per round, although two chips are masked.
  EXPECT_EQ(card_->state().commands.at("SCAN"), 8u) << "2048 blocks in rounds of 256";
}

TEST_F(BadBlockScanSimTest, OnlyTheChipsOfTheMaskAreScanned) {
  start({5}, {300});
  const unsigned chips[] = {0, 1};
  CFlashBlockMap map = CFlashBlockMap::shaped(kGeometry, chips);
  scan_bad_blocks(channel_, map, 0b10);
  // The card reports block 5 bad on chip 0, but chip 0 is outside the mask, so its map keeps its
  // fresh shape with nothing marked.
  EXPECT_EQ(map.chip(0).bad_blocks(), std::vector<std::uint16_t>{});
  EXPECT_EQ(map.chip(1).bad_blocks(), std::vector<std::uint16_t>{300});
}

TEST_F(BadBlockScanSimTest, AnswersWithMoreBadBlocksThanFitTakeMoreRounds) {
  std::set<std::uint32_t> many;
  // Blocks 0 through 599 are bad on chip 0, more than one answer holds. A count of exactly 600
  // shows that no block is lost or counted twice across the extra rounds.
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
  // The first round is answered and the second shows no progress, so the scan throws instead of
  // sending a third command.
  EXPECT_EQ(card_->state().commands.at("SCAN"), 2u) << "the second round made no progress";
}

}  // namespace
}  // namespace plessa
