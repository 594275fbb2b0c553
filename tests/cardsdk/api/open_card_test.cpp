// The opening of a card: which steps run for each erase type and in which
// order (seen in the trace lines), the bad block bookkeeping between them,
// the good block floor, the closing command, the break flag and failures that
// are not CErrors. The steps are scripted; the card is simulated.

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cardsdk/base/error.h"
#include "cardsdk/base/error_codes.h"
#include "cardsdk/base/tracer.h"
#include "platform/debug_output.h"
#include "tests/cardsdk/api/kavix_slot_fixture.h"
#include "tests/support/tracer_state.h"

namespace plessa::test {
namespace {

// Steps that do what the test tells them and note what ran.
class ScriptedSteps final : public CardOpenSteps {
 public:
  unsigned create_bad_blocks(CCardInfo& slot, bool read_stored) override {
    ran.push_back(read_stored ? "create(read stored)" : "create(scan)");
    if (on_create) on_create(slot);
    return scanned_chips;
  }
  void erase_all_blocks(CCardInfo&, std::uint8_t* flag, CProgress&, CFlashBlock& failed) override {
    ran.push_back("erase all");
    erase(flag, failed);
  }
  void erase_all_good_blocks(CCardInfo&, std::uint8_t* flag, CProgress&, CFlashBlock& failed) override {
    ran.push_back("erase good");
    erase(flag, failed);
  }
  void write_building_params(CCardInfo&) override { ran.push_back("tables"); }
  void build_card_system(CCardInfo&, const FirstSystemSector& first, CProgress&) override {
    ran.push_back("card system");
    first_sector = first;
    if (on_build) on_build();
  }

  std::vector<std::string> ran;
  unsigned scanned_chips = 0;
  CFlashBlock erase_failures;
  std::function<void(CCardInfo&)> on_create;
  std::function<void()> on_build;
  FirstSystemSector first_sector{};

 private:
  void erase(std::uint8_t* flag, CFlashBlock& failed) {
    failed = erase_failures;
    if (flag != nullptr && *flag != 0) throw CError(error_code::user_break, L"[Error] : User break.");
  }
};

class OpenCardTest : public KavixSlotFixture {
 protected:
  OpenCardTest() : KavixSlotFixture(steps_) {}

  void SetUp() override {
    platform::set_debug_sink([this](std::wstring_view text) { traced_.emplace_back(text); });
  }
  void TearDown() override {
    platform::set_debug_sink({});
    test_support::restore_tracer_state_at_load();
    KavixSlotFixture::TearDown();
  }

  void use_erase_type(int erase_type) {
    tree_.write_card_system("CommCardSys.ini",
                            "[System]\nIni System Block = 1;\nForm Factor = 0;\n[Flash]\nRW Cycle = 0;\n"
                            "Erase Type = " + std::to_string(erase_type) +
                                ";\n[FPGA]\nEnable = 0;\n[Power On Init]\nAdaptive Power Control = 1, 0, 0, 0, 1;\n"
                                "[CPRM]\nMKB File = MKB.bin;\n",
                            true);
  }
  // Open and identify a two-chip card, then open it.
  void open_card(std::uint8_t flag = 0) {
    table_.OpenDeviceHandle(0, kSocPath);
    table_.GetCardInfo(0);
    ASSERT_EQ(table_.GetErrorCode(0), 0) << message(0);
    traced_.clear();
    table_.DoOpenCard(0, &flag);
  }
  // The step names of the trace lines sent during the opening.
  std::vector<std::string> traced_steps() const {
    std::vector<std::string> steps;
    for (const std::wstring& line : traced_) {
      const std::size_t at = line.find(L"Msg = ");
      if (at == std::wstring::npos) continue;
      std::string step = platform::wide_to_utf8(line.substr(at + 6));
      if (!step.empty() && step.back() == '\n') step.pop_back();
      steps.push_back(step);
    }
    return steps;
  }
  // Marks all but `good` blocks of the two chips bad.
  static void leave_good_blocks(CCardInfo& slot, unsigned good) {
    CFlashBlock bad;
    const unsigned per_chip = slot.blocks_per_device();
    unsigned left = good;
    for (unsigned chip = 0; chip < 2; ++chip) {
      for (unsigned block = 0; block < per_chip; ++block) {
        if (left > 0) {
          --left;
          continue;
        }
        bad.add(chip, static_cast<std::uint16_t>(block));
      }
    }
    slot.bad_block_map().add_bad_blocks(bad);
  }

  ScriptedSteps steps_;
  std::vector<std::wstring> traced_;
};

struct EraseTypeCase {
  int erase_type;
  unsigned scanned_chips;
  bool erase_failure;
  std::vector<std::string> ran;
  std::vector<std::string> traced;
};

class OpenCardEraseTypes : public OpenCardTest, public ::testing::WithParamInterface<EraseTypeCase> {};

TEST_P(OpenCardEraseTypes, RunsTheStepsOfItsEraseTypeInOrder) {
  const EraseTypeCase& c = GetParam();
  use_erase_type(c.erase_type);
  if (c.erase_failure) steps_.erase_failures.add(1, 77);
  steps_.scanned_chips = c.scanned_chips;
  start_card();
  ASSERT_NO_FATAL_FAILURE(open_card());
  EXPECT_EQ(table_.GetErrorCode(0), 0) << message(0);
  EXPECT_EQ(steps_.ran, c.ran);
  EXPECT_EQ(traced_steps(), c.traced);
  EXPECT_EQ(table_.slot(0)->bad_block_map().is_good(1, 77), !c.erase_failure);
  // The card system gets a first sector of 0xFF and zeros, then the card the
  // closing command.
  EXPECT_EQ(steps_.first_sector[0], 0xFF);
  for (std::size_t i = 1; i < steps_.first_sector.size(); ++i) ASSERT_EQ(steps_.first_sector[i], 0) << i;
  EXPECT_EQ(card_->state().commands["CLOSE"], 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Types, OpenCardEraseTypes,
    ::testing::Values(
        EraseTypeCase{0, 0, false, {"create(read stored)", "card system"}, {"CreateBadBlock()", "CreateCardSystem()", "done..."}},
        EraseTypeCase{0, 2, false, {"create(read stored)", "tables", "card system"},
                      {"CreateBadBlock()", "WriteBuildingParams()", "CreateCardSystem()", "done..."}},
        EraseTypeCase{1, 0, false, {"create(read stored)", "erase good", "card system"},
                      {"CreateBadBlock()", "EraseAllGoodBlock()", "CreateCardSystem()", "done..."}},
        EraseTypeCase{1, 0, true, {"create(read stored)", "erase good", "tables", "card system"},
                      {"CreateBadBlock()", "EraseAllGoodBlock()", "AddBadBlock()", "WriteBuildingParams()",
                       "CreateCardSystem()", "done..."}},
        EraseTypeCase{2, 3, true, {"erase all", "create(scan)", "tables", "card system"},
                      {"CreateBadBlock()", "EraseAllBlock()", "AddBadBlock()", "WriteBuildingParams()",
                       "CreateCardSystem()", "done..."}}),
    [](const ::testing::TestParamInfo<EraseTypeCase>& info) { return "case" + std::to_string(info.index); });

TEST_F(OpenCardTest, SixtyThreeGoodBlocksAreTooFewSixtyFourAreEnough) {
  use_erase_type(0);
  start_card();
  steps_.on_create = [](CCardInfo& slot) { leave_good_blocks(slot, 63); };
  ASSERT_NO_FATAL_FAILURE(open_card());
  EXPECT_EQ(table_.GetErrorCode(0), error_code::too_many_bad_blocks);
  EXPECT_EQ(message(0), "SDLL : Kavix [Error] : Too many bad block.");
  EXPECT_EQ(steps_.ran, (std::vector<std::string>{"create(read stored)"}));
  EXPECT_EQ(card_->state().commands.count("CLOSE"), 0u);

  steps_.ran.clear();
  steps_.on_create = [](CCardInfo& slot) { leave_good_blocks(slot, 64); };
  ASSERT_NO_FATAL_FAILURE(open_card());
  EXPECT_EQ(table_.GetErrorCode(0), 0) << message(0);
  EXPECT_EQ(steps_.ran, (std::vector<std::string>{"create(read stored)", "card system"}));
}

TEST_F(OpenCardTest, TheCallersBreakFlagReachesTheErase) {
  use_erase_type(1);
  start_card();
  ASSERT_NO_FATAL_FAILURE(open_card(1));
  EXPECT_EQ(table_.GetErrorCode(0), error_code::user_break);
  EXPECT_EQ(message(0), "SDLL : Kavix [Error] : User break.");
  EXPECT_EQ(steps_.ran, (std::vector<std::string>{"create(read stored)", "erase good"}));
}

TEST_F(OpenCardTest, FailuresThatAreNotCErrorsAreRecordedAsGenericFailures) {
  use_erase_type(0);
  start_card();
  const std::function<void()> throws[] = {
      [] { throw std::bad_alloc(); },
      [] { throw std::logic_error("boot code check"); },
      [] { throw 42; },
  };
  const char* messages[] = {
      "SDLL : Kavix [Error] : Unexpected failure, std::bad_alloc.",
      "SDLL : Kavix [Error] : Unexpected failure, boot code check.",
      "SDLL : Kavix [Error] : Unexpected failure.",
  };
  for (std::size_t i = 0; i < std::size(throws); ++i) {
    steps_.on_build = throws[i];
    ASSERT_NO_FATAL_FAILURE(open_card());
    EXPECT_EQ(table_.GetErrorCode(0), -1);
    EXPECT_EQ(message(0), messages[i]);
  }
}

// The library as built: every step of the opening runs on the simulated
// card, and the card boots the system written to it at its next power-up.
class LibraryStepsTest : public KavixSlotFixture {
 protected:
  void open_once() {
    table_.OpenDeviceHandle(0, kSocPath);
    table_.GetCardInfo(0);
    ASSERT_EQ(table_.GetErrorCode(0), 0) << message(0);
    std::uint8_t flag = 0;
    table_.DoOpenCard(0, &flag);
  }
  unsigned commands(const char* name) {
    const auto counts = card_->state().commands;
    const auto found = counts.find(name);
    return found == counts.end() ? 0u : found->second;
  }
};

TEST_F(LibraryStepsTest, AnOpeningWritesACardSystemTheCardBoots) {
  qvsim::KavixSpec spec = two_chip_card();
  spec.bad_blocks[0] = {5, 77};
  spec.bad_blocks[1] = {300};
  start_card(std::move(spec));
  ASSERT_NO_FATAL_FAILURE(open_once());
  EXPECT_EQ(table_.GetErrorCode(0), 0) << message(0);
  EXPECT_EQ(commands("CLOSE"), 1u);
  EXPECT_GT(commands("SCAN"), 0u);
  EXPECT_GT(commands("ERASE"), 0u);
  EXPECT_EQ(commands("TABLE_WRITE"), 2u);
  const auto chips = card_->state().chips;
  ASSERT_EQ(chips.size(), 2u);
  EXPECT_EQ(chips[0].bad_blocks, (std::vector<std::uint32_t>{5, 77}));
  EXPECT_EQ(chips[1].bad_blocks, (std::vector<std::uint32_t>{300}));
  for (const auto& chip : chips) {
    ASSERT_TRUE(chip.table.has_value()) << "chip " << chip.position;
    EXPECT_TRUE(chip.table->params.has_value()) << "chip " << chip.position;
  }
  EXPECT_TRUE(card_->protocol_problems().empty());
  table_.CloseDeviceHandle(0);
  card_->init({});  // power-up: the controller boots what it finds
  EXPECT_EQ(card_->state().boot, "ok");

  // The next opening reads the tables: no chip is scanned, and with no new
  // bad block the tables stay as written.
  const unsigned scans = commands("SCAN");
  const auto first_tables = std::make_pair(chips[0].table->block, chips[1].table->block);
  ASSERT_NO_FATAL_FAILURE(open_once());
  EXPECT_EQ(table_.GetErrorCode(0), 0) << message(0);
  EXPECT_EQ(commands("SCAN"), scans);
  EXPECT_EQ(commands("TABLE_WRITE"), 2u);
  const auto again = card_->state().chips;
  ASSERT_TRUE(again[0].table && again[1].table);
  EXPECT_EQ(std::make_pair(again[0].table->block, again[1].table->block), first_tables)
      << "erasing the good blocks spares each chip's table block";
}

// A part programmed two planes at a time gets the ordered two-plane layout;
// the controller boots it like any other and serves its whole capacity. A
// bad block on plane 1 costs its group on plane 0 as well.
class TwoPlaneCardTest : public LibraryStepsTest {
 protected:
  qvsim::KavixCardState open_and_power_up() {
    qvsim::KavixSpec spec = two_chip_card("NX4G08U2P");
    spec.bad_blocks[0] = {5, 200};
    spec.bad_blocks[1] = {1001};
    start_card(std::move(spec));
    open_once();
    EXPECT_EQ(table_.GetErrorCode(0), 0) << message(0);
    EXPECT_EQ(commands("CLOSE"), 1u);
    EXPECT_EQ(commands("TABLE_WRITE"), 2u);
    EXPECT_EQ(card_->state().chips.at(0).bad_blocks, (std::vector<std::uint32_t>{5, 200}));
    table_.CloseDeviceHandle(0);
    EXPECT_EQ(card_->state().boot, "no card system");
    card_->init({});  // power-up: the controller boots what it finds
    return card_->state();
  }
  // User sectors at both ends take data and keep it over a power cycle.
  void expect_whole_capacity_served(std::uint64_t capacity_bytes) {
    ASSERT_GT(capacity_bytes, 0u);
    const auto last = static_cast<std::uint32_t>(capacity_bytes / 512 - 1);
    std::vector<std::uint8_t> first(512, 0x5A), end(512, 0xA5), back(512);
    EXPECT_EQ(card_->write({0, 0, 0, 1}, first), 0u);
    EXPECT_EQ(card_->write({0, 0, last, 1}, end), 0u);
    card_->init({});
    ASSERT_TRUE(card_->read({0, 0, last, 1}, back));
    EXPECT_EQ(back, end);
    ASSERT_TRUE(card_->read({0, 0, 0, 1}, back));
    EXPECT_EQ(back, first);
  }
};

TEST_F(TwoPlaneCardTest, TheKitSettingsGiveOneChipZonesThatBoot) {
  const auto state = open_and_power_up();
  ASSERT_EQ(state.boot, "ok");
  for (const auto& zone : state.zones) EXPECT_EQ(zone.type, 1u);
  expect_whole_capacity_served(state.capacity_bytes);
}

// Zones over both chips: a chip gives a block on each of its planes before
// the other chip's turn, and the controller reads the LUT that way.
TEST_F(TwoPlaneCardTest, TwoChipZonesTakeBothPlanesOfAChipInTurn) {
  tree_.replace_in_card_system("CommCardSys.ini", "SingleDevBusUsed = 1;", "SingleDevBusUsed = 0;", true);
  const auto state = open_and_power_up();
  ASSERT_EQ(state.boot, "ok");
  ASSERT_FALSE(state.zones.empty());
  for (const auto& zone : state.zones) EXPECT_EQ(zone.type, 2u);
  expect_whole_capacity_served(state.capacity_bytes);
}

TEST_F(LibraryStepsTest, EraseTypeTwoErasesEveryBlockAndScansDespiteTheTables) {
  qvsim::KavixSpec spec = two_chip_card();
  spec.bad_blocks[0] = {5};
  start_card(std::move(spec));
  ASSERT_NO_FATAL_FAILURE(open_once());
  table_.CloseDeviceHandle(0);
  tree_.replace_in_card_system("CommCardSys.ini", "Erase Type = 1;", "Erase Type = 2;", true);
  const unsigned scans = commands("SCAN");
  ASSERT_NO_FATAL_FAILURE(open_once());
  EXPECT_EQ(table_.GetErrorCode(0), 0) << message(0);
  EXPECT_GT(commands("SCAN"), scans) << "the stored tables are not read";
  EXPECT_EQ(commands("TABLE_WRITE"), 4u) << "and are written again";
  const auto chips = card_->state().chips;
  EXPECT_EQ(chips.at(0).bad_blocks, std::vector<std::uint32_t>{5});
  EXPECT_TRUE(chips.at(0).grown_bad_blocks.empty());
  EXPECT_TRUE(chips.at(0).table && chips.at(1).table);
}

TEST_F(LibraryStepsTest, ABlockThatFailsToEraseIsAddedAndTheTablesWrittenAgain) {
  qvsim::KavixSpec spec = two_chip_card();
  spec.erase_failures[1] = {40};
  start_card(std::move(spec));
  ASSERT_NO_FATAL_FAILURE(open_once());
  EXPECT_EQ(table_.GetErrorCode(0), 0) << message(0);
  const auto chips = card_->state().chips;
  EXPECT_EQ(chips.at(1).grown_bad_blocks, std::vector<std::uint32_t>{40});
  table_.CloseDeviceHandle(0);
  // The second opening finds block 40 in chip 1's table: nothing is scanned.
  const unsigned scans = commands("SCAN");
  ASSERT_NO_FATAL_FAILURE(open_once());
  EXPECT_EQ(commands("SCAN"), scans);
  EXPECT_EQ(table_.GetErrorCode(0), 0) << message(0);
}

}  // namespace
}  // namespace plessa::test
