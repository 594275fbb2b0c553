// The erase engine against a simulated Kavix card: failed blocks land in the
// failed set under the right chip, every block is erased, and the break flag
// ends the run after the command in flight.
#include <gtest/gtest.h>

#include <memory>

#include "cardsdk/base/error.h"
#include "cardsdk/flash/erase_engine.h"
#include "cardsdk/flash/flash.h"
#include "cardsdk/io/maker_cmd.h"
#include "sim/kavix_card.h"
#include "tests/cardsdk/flash/kavix_sim_fixture.h"

namespace plessa {
namespace {

class EraseEngineSimTest : public test::KavixSimTest {
 protected:
  // Each test builds its card first, then points the shared job at the fixture's channel with 0xEC
  // as reference maker.
  void start(qvsim::KavixSpec spec) {
    connect_and_identify(two_chips(std::move(spec)));
    job_.channel = &channel_;
    job_.reference_maker = 0xEC;
  }
  EraseJob job_;
  CDummyProgress progress_;
};

TEST_F(EraseEngineSimTest, FailuresAreTheBlocksOfTheirOwnChip) {
  qvsim::KavixSpec spec;
  // Chip 0 reports block 7 bad, and chip 1 fails the erase of block 12.
  spec.bad_blocks[0] = {7};
  spec.erase_failures[1] = {12};
  start(std::move(spec));
  // First page of block 3 at 64 pages per block. It is programmed so that the erase can be seen to
  // clear it.
  const std::uint64_t page = 3 * 64;
  ASSERT_TRUE(card_->flash(0)->program_page(page, std::vector<std::uint8_t>(16, 0), {}));
  CFlashBlock blocks, failed;
  for (std::uint16_t b : {3, 7, 9}) blocks.add(0, b);
  for (std::uint16_t b : {11, 12}) blocks.add(1, b);
  // The failed set starts with an entry that erase_blocks must remove before it records this run's
  // failures.
  failed.add(3, 1);  // emptied first
  erase_blocks(job_, blocks, failed, progress_, BreakFlag());
  CFlashBlock expected;
  expected.add(0, 7);
  expected.add(1, 12);
  // Both the bad block and the erase failure are recorded, each under its own chip.
  EXPECT_EQ(failed, expected);
  EXPECT_TRUE(card_->flash(0)->is_erased(page));
  // Chip 0 counts three erases, so block 7 is sent to the card along with blocks 3 and 9.
  EXPECT_EQ(card_->state().erases, (std::map<unsigned, unsigned>{{0, 3}, {1, 2}}));
}

TEST_F(EraseEngineSimTest, EveryBlockOfALongListIsErasedOnce) {
  start({});
  CFlashBlock blocks, failed;
  // 400 blocks across two chips need several commands. The counts show that no block is skipped or
  // erased twice.
  for (std::uint16_t b = 0; b < 300; ++b) blocks.add(0, b);
  for (std::uint16_t b = 0; b < 100; ++b) blocks.add(1, b);
  erase_blocks(job_, blocks, failed, progress_, BreakFlag());
  EXPECT_TRUE(failed.empty());
  EXPECT_EQ(card_->state().erases, (std::map<unsigned, unsigned>{{0, 300}, {1, 100}}));
}

TEST_F(EraseEngineSimTest, TheBreakFlagEndsTheRunAfterTheFirstCommand) {
  start({});
  CFlashBlock blocks, failed;
  for (std::uint16_t b = 0; b < 100; ++b) blocks.add(0, b);
  // The flag is already set before the run, yet the first command is still sent before the break
  // error is thrown.
  std::uint8_t user_break = 1;
  try {
    erase_blocks(job_, blocks, failed, progress_, BreakFlag(&user_break));
    FAIL() << "the run ended";
  } catch (const CError& error) {
    EXPECT_EQ(error.code(), 0x9000000);
    EXPECT_EQ(error.message(), L"[Error] : User break.");
  }
  EXPECT_EQ(card_->state().commands.at("ERASE"), 1u);
  EXPECT_EQ(card_->state().erases.at(0), 4u) << "the first batch: planes per command x 4";
}

TEST_F(EraseEngineSimTest, AnEmptySetSendsNothing) {
  start({});
  CFlashBlock blocks, failed;
  // Even with nothing to erase, the pre-filled failed set is emptied and no ERASE command is sent.
  failed.add(0, 1);
  erase_blocks(job_, blocks, failed, progress_, BreakFlag());
  EXPECT_TRUE(failed.empty());
  EXPECT_EQ(card_->state().commands.count("ERASE"), 0u);
}

}  // namespace
}  // namespace plessa
