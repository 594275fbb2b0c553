// The card system step of an opening against a simulated Kavix card: the
// card is opened through the library's device table and command channel,
// its bad blocks are known, the card system is planned, built and written,
// and the controller boots it at its next power-up and serves user sectors
// up to the capacity the card system declares.
//
// The page writes land in the card's NAND through a sink that places them
// as the controller's page transfer does; the rest of the opening (device,
// identification, closing command) goes through the real channel.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "cardsdk/api/card_system_source.h"
#include "cardsdk/cardsys/card_flash_description.h"
#include "cardsdk/cardsys/card_system.h"
#include "cardsdk/cardsys/card_system_creation.h"
#include "cardsdk/flash/flash_id_text.h"
#include "tests/cardsdk/api/kavix_slot_fixture.h"
#include "tests/support/scratch_directory.h"
#include "tools/cardsys-plan/plan.h"
#include "tools/cardsys-plan/record_dump.h"

namespace plessa::test {
namespace {

// Places each write where the controller's page transfer puts it: unit by
// unit from the target page on, over the pages of the write's page mask.
class NandSink final : public RecordPageSink {
 public:
  NandSink(qvsim::KavixCard& card, PageWriteFlash flash) : card_(card), flash_(std::move(flash)) {}
  void write(const PageWriteTarget& target, std::span<const std::uint8_t> data) override {
    auto nand = card_.flash(target.block.chip);
    ASSERT_TRUE(nand);
    const auto& part = nand->part();
    ASSERT_EQ(target.offset, 0u);
    const PageMask mask = target.extra_flag && !flash_.page_map_flag ? flash_.pages_to_test
                                                                     : flash_.block_mask(target.block);
    std::vector<std::uint32_t> pages;
    for (std::uint32_t p = 0; p < part.pages_per_block; ++p)
      if (mask[p / 8] >> (p % 8) & 1) pages.push_back(p);
    std::size_t ordinal = target.page;
    for (std::size_t at = 0; at < data.size(); at += part.page_size, ++ordinal) {
      ASSERT_LT(ordinal, pages.size());
      const auto n = std::min<std::size_t>(part.page_size, data.size() - at);
      ASSERT_TRUE(nand->program_page(std::uint64_t{target.block.block} * part.pages_per_block + pages[ordinal],
                                     data.subspan(at, n), {}));
    }
    ++writes;
  }
  unsigned writes = 0;

 private:
  qvsim::KavixCard& card_;
  PageWriteFlash flash_;
};

// An opening whose bad blocks are known beforehand and whose card is fresh
// (nothing to erase, no tables to keep); the card system step is the
// library's own, writing through the sink.
class KnownBadBlockSteps final : public CardOpenSteps {
 public:
  unsigned create_bad_blocks(CCardInfo& slot, bool) override {
    slot.bad_block_map().add_bad_blocks(bad_blocks);
    // Each present chip's table and build block where the scan would put them.
    for (unsigned chip = 0; chip < 4; ++chip)
      if (slot.chip_present(chip))
        slot.bad_blocks().table_blocks[chip] = choose_table_blocks(slot.bad_block_map().chip(chip), {});
    return 0;
  }
  void erase_all_blocks(CCardInfo&, std::uint8_t*, CProgress&, CFlashBlock&) override {}
  void erase_all_good_blocks(CCardInfo&, std::uint8_t*, CProgress&, CFlashBlock&) override {}
  void write_building_params(CCardInfo&) override {}
  // The opening's own progress is a dummy; the step's reports are kept here.
  void build_card_system(CCardInfo& slot, const FirstSystemSector&, CProgress&) override {
    CProgress progress;
    const CardSystemSource source = card_system_source(slot);
    const CardFlashDescription description = describe_flash(slot);
    planned_from = {description, source.identified, source.table_blocks, source.controller_model};
    const CCardSystem plan(card_system_context(source, description));
    planned_capacity = plan.registers().root.capacity;
    planned_zones = plan.system_block().lut_zones();
    NandSink sink(*card, page_write_flash(source, description));
    try {
      create_card_system(source, progress, {&sink, [this](const std::wstring& line) { traced.push_back(line); }});
    } catch (...) {
      sink_writes = sink.writes;
      throw;
    }
    sink_writes = sink.writes;
    final_progress = progress.position();
  }

  // What the opened card's facts were, for planning the same card offline.
  struct PlannedFrom {
    CardFlashDescription description;
    IdentifiedFlash identified;
    std::array<TableBlocks, 4> table_blocks{};
    std::wstring controller_model;
  };

  std::shared_ptr<qvsim::KavixCard> card;
  CFlashBlock bad_blocks;
  PlannedFrom planned_from;
  std::uint64_t planned_capacity = 0;
  std::vector<CLUTZone> planned_zones;
  std::vector<std::wstring> traced;
  unsigned sink_writes = 0;
  int final_progress = -1;
};

class CardSystemSimTest : public KavixSlotFixture {
 protected:
  CardSystemSimTest() : KavixSlotFixture(steps_) {}

  // Two chips; chip 1 has a factory-bad block, and the slot knows it.
  void start_known_card() {
    auto spec = two_chip_card();
    spec.bad_blocks[1] = {7};
    start_card(spec);
    steps_.card = card_;
    steps_.bad_blocks.add(1, 7);
  }
  void open() {
    table_.OpenDeviceHandle(0, kSocPath);
    table_.GetCardInfo(0);
    ASSERT_EQ(table_.GetErrorCode(0), 0) << message(0);
    std::uint8_t flag = 0;
    table_.DoOpenCard(0, &flag);
  }
  std::filesystem::path firmware_file() const {
    return tree_.root_path() / "CardFw" / "Normal" / "KX883R0M" / "P0" / "SD20MM41.bin";
  }

  KnownBadBlockSteps steps_;
};

TEST_F(CardSystemSimTest, TheWrittenCardSystemBootsWithThePlannedCapacity) {
  start_known_card();
  EXPECT_EQ(card_->state().boot, "no card system");
  open();
  ASSERT_EQ(table_.GetErrorCode(0), 0) << message(0);
  EXPECT_EQ(card_->state().commands.at("CLOSE"), 1u);
  EXPECT_EQ(steps_.final_progress, 100);
  ASSERT_GE(steps_.traced.size(), 6u);
  EXPECT_EQ(steps_.traced.front().rfind(L" Write Sub System Root, Block = ", 0), 0u);
  EXPECT_EQ(steps_.traced.back().rfind(L" Write System Entry, Block = ", 0), 0u);

  card_->init({});  // power-up: the controller boots what it finds
  const auto state = card_->state();
  EXPECT_EQ(state.boot, "ok");
  ASSERT_GT(steps_.planned_capacity, 0u);
  EXPECT_EQ(state.capacity_bytes, steps_.planned_capacity);
  ASSERT_EQ(state.zones.size(), steps_.planned_zones.size());
  for (std::size_t z = 0; z < state.zones.size(); ++z) {
    EXPECT_EQ(state.zones[z].first_block, steps_.planned_zones[z].first_logical_block()) << z;
    EXPECT_EQ(state.zones[z].blocks, steps_.planned_zones[z].block_count()) << z;
  }

  // User sectors up to the capacity take data and keep it over a power cycle.
  const auto last = static_cast<std::uint32_t>(state.capacity_bytes / 512 - 1);
  std::vector<std::uint8_t> first(512, 0x3C), end(512, 0xC3), back(512);
  EXPECT_EQ(card_->write({0, 0, 0, 1}, first), 0u);
  EXPECT_EQ(card_->write({0, 0, last, 1}, end), 0u);
  card_->init({});
  ASSERT_TRUE(card_->read({0, 0, 0, 1}, back));
  EXPECT_EQ(back, first);
  ASSERT_TRUE(card_->read({0, 0, last, 1}, back));
  EXPECT_EQ(back, end);
}

std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

template <typename Numbers>
nlohmann::json number_list(const Numbers& numbers, std::size_t first) {
  nlohmann::json list = nlohmann::json::array();
  for (std::size_t i = first; i < numbers.size(); ++i) list.push_back(numbers[i]);
  return list;
}

// The card as cardsys-plan's flash description, from the facts the opening
// found.
std::string flash_json_of(const KnownBadBlockSteps::PlannedFrom& from) {
  const CardFlashDescription& d = from.description;
  nlohmann::json flash;
  flash["id"] = narrow(d.id_text);
  flash["chips"] = d.present_chips;
  flash["reference_chip"] = d.reference_chip;
  flash["blocks_per_device"] = d.blocks_per_device();
  flash["dies"] = d.dies();
  flash["pages_per_block"] = d.pages_per_block();
  flash["page_kib"] = d.page_kib();
  flash["planes"] = d.planes();
  flash["single_bus"] = d.single_bus;
  flash["mode_flag"] = d.mode_flag;
  flash["traits"] = number_list(d.traits, 0);
  flash["timing"] = number_list(d.timing, 1);
  for (unsigned chip : d.present_chips) {
    const TableBlocks& tables = from.table_blocks[chip];
    const auto block = [](int number) { return number < 0 ? nlohmann::json(nullptr) : nlohmann::json(number); };
    flash["table_blocks"][std::to_string(chip)] = {block(tables.first), block(tables.second)};
    flash["raw_ids"][std::to_string(chip)] = narrow(part_id_text(from.identified.chips[chip].raw_id));
  }
  flash["geometry_code"] = from.identified.chips[d.reference_chip].geometry_code;
  flash["parity_bytes"] = from.identified.ecc_parity_bytes;
  flash["controller"] = narrow(from.controller_model);
  return flash.dump();
}

// cardsys-plan's records of the same card, planned offline from its flash
// description, bad blocks and configuration root, are the very pages the
// card holds after its opening.
TEST_F(CardSystemSimTest, RecordsPlannedOfflineAreThePagesTheOpeningWrote) {
  start_known_card();
  open();
  ASSERT_EQ(table_.GetErrorCode(0), 0) << message(0);

  cardsys_plan::PlanRequest request;
  request.config_root = tree_.root();
  request.flash = cardsys_plan::parse_flash_json(flash_json_of(steps_.planned_from));
  request.bad_blocks = {{1, 7}};
  const cardsys_plan::PlannedCard planned(std::move(request));
  const auto records = cardsys_plan::planned_records(planned);
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().name, "system_entry.bin");
  for (const cardsys_plan::RecordFile& record : records) {
    auto nand = card_->flash(record.target.block.chip);
    ASSERT_TRUE(nand);
    const auto& part = nand->part();
    ASSERT_EQ(record.bytes.size() % part.page_size, 0u) << record.name;
    std::vector<std::uint8_t> held(record.bytes.size());
    for (std::size_t at = 0, page = record.target.page; at < held.size(); at += part.page_size, ++page) {
      ASSERT_TRUE(nand->read_page(std::uint64_t{record.target.block.block} * part.pages_per_block + page,
                                  std::span(held).subspan(at, part.page_size), {}));
    }
    EXPECT_TRUE(held == record.bytes) << record.name;
  }
}

// The library prepares no content protection: an SD card whose settings ask
// for it is refused before the first record is written, so it never boots a
// card system that claims protection it does not have.
TEST_F(CardSystemSimTest, ContentProtectionOnAnSdCardIsRefusedBeforeAnyWrite) {
  tree_.replace_in_card_system("CommCardSys.ini", "[CPRM]\r\nEnable = 0;", "[CPRM]\r\nEnable = 1;", true);
  start_known_card();
  open();
  EXPECT_NE(table_.GetErrorCode(0), 0);
  EXPECT_EQ(message(0), "SDLL : Kavix [Error] : Content protection is not available in this library.");
  EXPECT_EQ(steps_.sink_writes, 0u);
  EXPECT_EQ(card_->state().commands.count("CLOSE"), 0u);
  card_->init({});
  EXPECT_EQ(card_->state().boot, "no card system");
}

// A firmware file that is missing or too short stops the step before the
// first write: the card keeps no half-written card system and is not closed.
class FirmwareFileTest : public CardSystemSimTest {
 protected:
  void expect_nothing_written(const std::string& message_start) {
    EXPECT_NE(table_.GetErrorCode(0), 0);
    EXPECT_EQ(message(0).rfind(message_start, 0), 0u) << message(0);
    EXPECT_NE(message(0).find("SD20MM41.bin"), std::string::npos) << message(0);
    EXPECT_EQ(steps_.sink_writes, 0u);
    EXPECT_EQ(card_->state().commands.count("CLOSE"), 0u);
    card_->init({});
    EXPECT_EQ(card_->state().boot, "no card system");
  }
};

TEST_F(FirmwareFileTest, AMissingFileIsNotWritten) {
  start_known_card();
  std::filesystem::remove(firmware_file());
  open();
  expect_nothing_written("SDLL : Kavix ");
}

TEST_F(FirmwareFileTest, AShortFileIsNeverWrittenTruncated) {
  start_known_card();
  test_support::write_bytes(firmware_file(), std::string(0xC000, '\0'));  // one bank of two
  open();
  expect_nothing_written("SDLL : Kavix [Error] : Cannot read file, ");
}

}  // namespace
}  // namespace plessa::test
