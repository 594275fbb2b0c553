// The stored bad block tables against a simulated Kavix card: a table
// written after a scan reads back as the same map and block sets, a
// candidate block that fails to program is given up (erased, marked bad)
// for the next one, and the third failure on a chip ends the write.
#include <gtest/gtest.h>

#include <memory>

#include "cardsdk/base/error.h"
#include "cardsdk/flash/bad_block_scan.h"
#include "cardsdk/flash/flash.h"
#include "cardsdk/flash/physical_address.h"
#include "cardsdk/flash/stored_table_io.h"
#include "cardsdk/flash/traits_geometry.h"
#include "cardsdk/io/maker_cmd.h"
#include "sim/kavix_card.h"
#include "tests/cardsdk/flash/kavix_sim_fixture.h"

namespace plessa {
namespace {

class StoredTablesSimTest : public test::KavixSimTest {
 protected:
  void start(qvsim::KavixSpec spec, const char* part = "K9F2G08U0B") {
    connect_and_identify(two_chips(std::move(spec), part));
  }
  CFlashBlockMap scanned_map() {
    if (channel_.LoadVendorFirmware(2)) channel_.WriteParameterSector();
    const unsigned chips[] = {0, 1};
    CFlashBlockMap map = CFlashBlockMap::shaped(block_geometry_of(flash_), chips);
    scan_bad_blocks(channel_, map, 0b11);
    return map;
  }
  // The candidates of a K9F2G08U0B chip (trait word 26 is 0 in the kit).
  static std::vector<CFlashPhysicalAddress> candidates(unsigned chip) {
    return placement_candidates(chip, FlashBlockGeometry{2048, 1, 64, 2}, 0);
  }
};

// 2048 blocks of 64 pages of 2 segments; 4096 blocks of 128 pages of 4
// segments (one 1-KiB unit and one page per bitmap).
class StoredTablesRoundTrip : public StoredTablesSimTest, public testing::WithParamInterface<const char*> {};

TEST_P(StoredTablesRoundTrip, WrittenTablesReadBackAsTheSameMapAndSets) {
  {
    const char* part = GetParam();
    qvsim::KavixSpec spec;
    spec.bad_blocks[0] = {5, 77};
    spec.bad_blocks[1] = {300};
    start(std::move(spec), part);
    CFlashBlockMap map = scanned_map();
    CFlashBlock set_a, set_b;
    set_a.add(0, 10);
    set_a.add(0, 11);
    set_b.add(1, 20);
    std::vector<StoredTablePlace> places;
    try {
      places = write_stored_tables(channel_, flash_, map, set_a, set_b);
    } catch (const CError& error) {
      FAIL() << platform::wide_to_utf8(error.message());
    }
    ASSERT_EQ(places.size(), 2u);
    for (const auto& place : places) {
      EXPECT_EQ(place.verify_failures, 0u);
      const auto state = card_->state().chips.at(place.chip);
      ASSERT_TRUE(state.table.has_value());
      EXPECT_EQ(state.table->block, place.table_block);
      EXPECT_EQ(state.table->build_block, place.build_block);
      ASSERT_TRUE(state.table->params.has_value());
      EXPECT_EQ(state.table->params->table_block, place.table_block);
    }

    const StoredTableContents read = read_stored_tables(channel_, flash_);
    EXPECT_EQ(read.missing_mask, 0u);
    EXPECT_EQ(read.map.chip(0).bad_blocks(), (std::vector<std::uint16_t>{5, 77}));
    EXPECT_EQ(read.map.chip(1).bad_blocks(), (std::vector<std::uint16_t>{300}));
    EXPECT_EQ(read.map.chip(0), map.chip(0));
    EXPECT_EQ(read.map.chip(1), map.chip(1));
    EXPECT_EQ(read.set_a, set_a);
    EXPECT_EQ(read.set_b, set_b);
    EXPECT_EQ(read.records.at(0).table_block, places[0].table_block);
    EXPECT_EQ(channel_.loaded_vendor_firmware(), -1) << "the next program load must download again";
  }
}

INSTANTIATE_TEST_SUITE_P(Parts, StoredTablesRoundTrip, testing::Values("K9F2G08U0B", "K9GAG08U0M"));

TEST_F(StoredTablesSimTest, AFreshCardHasNoTables) {
  start({});
  const StoredTableContents read = read_stored_tables(channel_, flash_);
  EXPECT_EQ(read.missing_mask, 0b11u);
  EXPECT_TRUE(read.map.chips().empty());
}

TEST_F(StoredTablesSimTest, AProgramFailureMovesTheTableToTheNextCandidate) {
  qvsim::KavixSpec spec;
  const auto first = candidates(0).front();
  spec.program_failures[0] = {first.block};
  start(std::move(spec));
  CFlashBlockMap map = scanned_map();
  const auto places = write_stored_tables(channel_, flash_, map, {}, {});
  EXPECT_EQ(places[0].verify_failures, 1u);
  EXPECT_NE(places[0].table_block, first.block);
  EXPECT_EQ(places[0].candidate, 1u);
  EXPECT_EQ(places[1].verify_failures, 0u);
  EXPECT_FALSE(map.is_good(0, first.block)) << "the failed candidate is marked bad";
  // Each candidate is erased before its table is programmed (it may hold an
  // old table), and the failed one once more before it is given up.
  EXPECT_EQ(card_->state().erases.at(0), 3u) << "the failed candidate was erased";
  EXPECT_TRUE(card_->flash(0)->is_erased(std::uint64_t{first.block} * 64 + first.page));
  EXPECT_EQ(candidates(0), placement_candidates(0, block_geometry_of(flash_), flash_.word(26)));

  const StoredTableContents read = read_stored_tables(channel_, flash_);
  EXPECT_EQ(read.missing_mask, 0u);
  EXPECT_EQ(read.map.chip(0).bad_blocks(), (std::vector<std::uint16_t>{first.block}));
  EXPECT_EQ(read.records.at(0).table_block, places[0].table_block);
}

TEST_F(StoredTablesSimTest, TheThirdFailureOnAChipIsPassedOn) {
  std::set<std::uint32_t> failing;
  for (const auto& c : candidates(0)) {
    failing.insert(c.block);
    if (failing.size() == 3) break;
  }
  qvsim::KavixSpec spec;
  spec.program_failures[0] = failing;
  start(std::move(spec));
  CFlashBlockMap map = scanned_map();
  try {
    write_stored_tables(channel_, flash_, map, {}, {});
    FAIL() << "the write ended";
  } catch (const CWriteFlashError& error) {
    EXPECT_EQ(error.code(), 0x5000007);
    EXPECT_EQ(error.chip(), 0u);
    EXPECT_TRUE(failing.count(error.block()));
  }
  EXPECT_EQ(card_->state().erases.at(0), 3u + 2u)
      << "each candidate before its program, and the first two failed blocks after it";
}

TEST_F(StoredTablesSimTest, ATableIsWrittenAgainOverTheOldOneInItsBlock) {
  start({});
  CFlashBlockMap map = scanned_map();
  const auto first = write_stored_tables(channel_, flash_, map, {}, {});
  // A block that turns bad later: the tables are written again, at the same
  // places, with nothing erased in between.
  map.chip(0).mark_bad(600);
  const auto second = write_stored_tables(channel_, flash_, map, {}, {});
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0].table_block, first[0].table_block);
  EXPECT_EQ(second[0].verify_failures, 0u) << "the old table's block is not given up as bad";
  EXPECT_TRUE(map.is_good(0, first[0].table_block));
  const StoredTableContents read = read_stored_tables(channel_, flash_);
  EXPECT_EQ(read.map.chip(0).bad_blocks(), (std::vector<std::uint16_t>{600}));
}

TEST_F(StoredTablesSimTest, AChipWhoseTableWasErasedIsMissing) {
  start({});
  CFlashBlockMap map = scanned_map();
  const auto places = write_stored_tables(channel_, flash_, map, {}, {});
  ASSERT_TRUE(card_->flash(1)->erase_block(places[1].table_block));
  const StoredTableContents read = read_stored_tables(channel_, flash_);
  EXPECT_EQ(read.missing_mask, 0b10u);
  EXPECT_TRUE(read.map.contains(0));
  EXPECT_FALSE(read.map.contains(1));
}

}  // namespace
}  // namespace plessa
