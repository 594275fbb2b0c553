// Card system records built by the card SDK, placed into a simulated Kavix
// card's NAND where the page writes put them, and booted by the simulated
// controller at its next power-up.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cardsdk/cardsys/bank_code.h"
#include "cardsdk/cardsys/card_system_records.h"
#include "cardsdk/cardsys/card_system_writer.h"
#include "cardsdk/cardsys/csd.h"
#include "cardsdk/cardsys/lut_records.h"
#include "cardsdk/cardsys/sub_system_root_record.h"
#include "cardsdk/cardsys/system_entry_record.h"
#include "cardsdk/cardsys/write_table_records.h"
#include "sim/kavix_card.h"
#include "sim/kavix_card_firmware.h"

namespace {

using plessa::CChipAndBlock;

// Together these give 64 pages of 2 KiB per block, which is why one 8-byte page mask covers a
// whole block and why a block holds 256 sectors of 512 bytes.
constexpr std::uint32_t kPageKib = 2;     // K9F2G08U0B: 2 KiB pages,
constexpr std::uint32_t kBlockKib = 128;  // 64 pages per block
// 300 blocks of 128 KiB give 39321600 bytes, the capacity the first test reads back from the card
// state and its JSON.
constexpr std::uint32_t kDataBlocks = 300;
// Goes into the System Entry's firmware variant and into the firmware placeholder, so the two
// agree unless a damage hook changes one of them.
constexpr unsigned kVariant = 5;

// Two chips; zone 0 holds 20 blocks of chip 0, zone 1 the other 280 on both chips in turn.
class BootLayout final : public plessa::CSystemBlock {
 public:
  // The data block count drives the LUT block count, the second zone's size and the length of the
  // logical-to-physical list, so the tests can boot cards of other sizes.
  explicit BootLayout(std::uint32_t data_blocks = kDataBlocks) {
    block_kib_ = kBlockKib;
    system_entry_ = {0, 2};
    image_ = system_entry_;
    sub_system_root_ = {CChipAndBlock{0, 10}, CChipAndBlock{1, 10}};
    secure_system_ = {CChipAndBlock::none(), CChipAndBlock::none()};
    wp_info_ = secure_system_;
    lut_root_.fill(CChipAndBlock::none());
    lut_root_[0] = {0, 11};
    lut_root_[1] = {1, 11};
    lut_blocks_.clear();
    // One LUT block per chip for each started 512 data blocks: 300 gives (300+511)/512 = 1, and
    // 1100 gives 1611/512 = 3, at blocks 30, 31 and 32 of both chips.
    for (std::uint16_t k = 0; k < (data_blocks + 511) / 512; ++k) {
      lut_blocks_.push_back({0, static_cast<std::uint16_t>(30 + k)});
      lut_blocks_.push_back({1, static_cast<std::uint16_t>(30 + k)});
    }
    for (auto& row : random_write_tables_) row.fill(CChipAndBlock::none());
    random_write_tables_[0][0] = {0, 13};
    random_write_tables_[0][1] = {1, 13};
    random_write_data_ = {{{0, 15}, {1, 15}}};
    SpareMap spare;
    for (auto& row : spare) row.fill(0xFFFF);
    spare_maps_ = {spare};
    seq_write_tables_.fill(CChipAndBlock::none());
    seq_write_tables_[0] = {0, 14};
    seq_write_tables_[1] = {1, 14};
    for (auto& array : seq_write_data_) array = SeqDataArray(16, std::vector<std::uint16_t>(16, 0xFFFF));
    for (auto& copy : bank_code_) copy.fill(CChipAndBlock::none());
    bank_code_[0][0] = {0, 3};
    bank_code_[1][0] = {1, 3};
    bank_count_ = 1;
    bank_packed_ = true;
    budget_.data_blocks = data_blocks;
    budget_.random_tables = 1;
    budget_.random_tank = 2;
    budget_.seq_tank = 2;
    budget_.file_system_blocks = 20;
    // The zones follow each other: type 1 on chip 0 with 20 blocks, then type 2 across both chips
    // with the rest, 280 here. The boot test reads these back as first_block 20 and second chip 1.
    budget_.zones = {{1, {0}, 20}, {2, {0, 1}, data_blocks - 20}};
    // Logical blocks 0 to 19 of zone 0 map to blocks 100 to 119 of chip 0.
    for (std::uint16_t i = 0; i < 20; ++i) logical_to_physical_.push_back(static_cast<std::uint16_t>(100 + i));
    for (std::uint16_t i = 0; i < data_blocks - 20; ++i)  // chip 0 from block 120, chip 1 from block 100 (its bad block 7 unused)
      logical_to_physical_.push_back(static_cast<std::uint16_t>(i % 2 ? 100 + i / 2 : 120 + i / 2));
    ext_udz_ = {plessa::CExtUDZSetting::single_plane(1, kBlockKib), plessa::CExtUDZSetting::single_plane(1, kBlockKib)};
    active_chips_ = {0, 1};
  }
  // These overrides hand out no blocks, because the constructor sets every system block up front.
  CChipAndBlock CreateSystemBlock() override { return CChipAndBlock::none(); }
  void TakeDeviceBlock(unsigned, std::uint16_t) override {}
  // Gives a writable list so the layout damage hooks can corrupt the mapping before the records
  // are built from it.
  std::vector<std::uint16_t>& lut() { return logical_to_physical_; }
  // Two banks, each in its own block.
  void unpack_banks() {
    // The second bank goes to block 4 of each chip, next to bank 0 at block 3. build_records
    // derives the bank mode from the count and the packed flag.
    bank_code_[0][1] = {0, 4};
    bank_code_[1][1] = {1, 4};
    bank_count_ = 2;
    bank_packed_ = false;
  }
};

// Places each write where the controller's page transfer puts it: unit by
// unit from the target page on, as many units per page as the page holds.
// Writes with the extra flag (the code banks) follow the pages-to-test map
// on a flash without a page map; the others fill the block from its start.
class NandSink final : public plessa::RecordPageSink {
 public:
  NandSink(qvsim::KavixCard& card, const plessa::PageMask& pages_to_test) : card_(card), pages_to_test_(pages_to_test) {}
  // target.page is an ordinal into the list of usable pages, not a raw page number. With the even
  // mask 0x55 the list is 0, 2, 4 and so on to 62, so ordinal 3 lands on page 6. Each page_size
  // slice goes to the next ordinal, the last slice may be short, and the absolute page is block ×
  // pages_per_block + the listed page.
  void write(const plessa::PageWriteTarget& target, std::span<const std::uint8_t> data) override {
    auto flash = card_.flash(target.block.chip);
    ASSERT_TRUE(flash);
    const auto& part = flash->part();
    // Every write must start at a page boundary, because placement here counts whole pages only.
    ASSERT_EQ(target.offset, 0u);
    std::vector<std::uint32_t> pages;
    for (std::uint32_t p = 0; p < part.pages_per_block; ++p)
      if (!target.extra_flag || (pages_to_test_[p / 8] >> (p % 8) & 1)) pages.push_back(p);
    std::size_t ordinal = target.page;
    for (std::size_t at = 0; at < data.size(); at += part.page_size, ++ordinal) {
      // Fails the test when the data needs more pages than the block, or the mask, offers.
      ASSERT_LT(ordinal, pages.size());
      const auto n = std::min<std::size_t>(part.page_size, data.size() - at);
      ASSERT_TRUE(flash->program_page(std::uint64_t{target.block.block} * part.pages_per_block + pages[ordinal],
                                      data.subspan(at, n), {}));
    }
  }

 private:
  qvsim::KavixCard& card_;
  plessa::PageMask pages_to_test_;
};

// Every page of a 64-page block.
plessa::PageMask all_pages() {
  // 8 bytes of 0xFF set all 64 page bits. Any bytes of the mask past the eighth stay zero.
  plessa::PageMask mask{};
  std::fill_n(mask.begin(), 8, 0xFF);
  return mask;
}

// Each hook runs at one stage of build_records, and each defaults to doing nothing. pages_to_test
// places the code banks in NandSink and also seeds the entry's test page map. An entry hook can
// split the two, which is how the wrong-map cases are built.
struct Damage {
  std::function<void(BootLayout&)> layout = [](BootLayout&) {};
  std::function<void(plessa::SystemEntryFields&)> entry = [](plessa::SystemEntryFields&) {};
  std::function<void(plessa::CardSystemRecords&)> records = [](plessa::CardSystemRecords&) {};
  std::function<void(std::vector<std::uint8_t>&)> firmware = [](std::vector<std::uint8_t>&) {};
  plessa::PageMask pages_to_test = all_pages();  // where the code banks go
};

qvsim::KavixSpec two_chip_spec() {
  qvsim::KavixSpec spec;
  spec.chips[0] = *qvsim::find_nand_part("K9F2G08U0B");
  spec.chips[1] = spec.chips[0];
  // Chip 1's block 7 is bad. The layout never uses it, and one LUT case points a data block at it.
  spec.bad_blocks[1] = {7};
  spec.timing_unit_us = 0;
  return spec;
}

plessa::CardSystemRecords build_records(BootLayout& layout, const Damage& damage) {
  // The layout hook runs first, so the CSD capacity, the entry fields and the records all see the
  // damaged layout.
  damage.layout(layout);
  plessa::RootRegisters registers;
  plessa::RegisterImage csd_template{};  // version 1.0 structure
  csd_template[5] = 0x59;
  plessa::CSdCSD csd(csd_template);
  // The capacity stored in the CSD is data_blocks × 128 KiB: 300 blocks give 39321600 bytes.
  csd.store_capacity(std::uint64_t{layout.budget().data_blocks} * kBlockKib * 1024);
  registers.sd_csd = csd.image();

  plessa::SystemEntryFields entry;
  entry.sd_cid = {0x03, 'S', 'D', 'S', 'D', '0', '3', '2', 0x10, 1, 2, 3, 4, 0x00, 0xB1, 0};
  // The CID is sealed before the entry hook runs, so flipping a bit of byte 15 afterwards shows up
  // at boot as a CRC7 failure.
  plessa::seal_register(entry.sd_cid);
  entry.system_entry_block = layout.system_entry();
  entry.bank_code = layout.bank_code();
  entry.sub_system_root = layout.sub_system_root();
  entry.firmware_variant = kVariant;
  entry.power_on_init.assign(14, 0);
  entry.test_page_map = damage.pages_to_test;
  // One packed bank gives mode 1 and two unpacked banks give mode 2, matching the bank_mode cases
  // in the records tests.
  entry.bank_mode = plessa::bank_mode(layout.bank_packed(), false, layout.bank_count());
  damage.entry(entry);

  auto model = qvsim::kavix_model_text(qvsim::default_kavix_controller_type).value();
  auto firmware = qvsim::card_firmware_placeholder(model, kVariant);
  // The firmware hook edits the bytes after the placeholder is built, so a changed byte reaches
  // the banks but not the variant.
  damage.firmware(firmware);

  plessa::CardSystemRecordInputs inputs;
  inputs.layout = &layout;
  inputs.registers = &registers;
  inputs.entry = entry;
  inputs.page_kib = kPageKib;
  inputs.block_kib = kBlockKib;
  inputs.bank_shape = {layout.bank_packed(), layout.bank_count(), false, 256, kPageKib};
  inputs.firmware = firmware;
  auto records = plessa::build_card_system_records(inputs);
  // The records hook edits the finished bytes, after every builder has run, so damage there
  // bypasses the builders' own checks.
  damage.records(records);
  return records;
}

qvsim::KavixCardState write_and_boot(qvsim::KavixCard& card, const Damage& damage = {},
                                    std::uint32_t data_blocks = kDataBlocks) {
  // Each call builds a fresh layout, so the hooks of one case never leak into the next.
  BootLayout layout(data_blocks);
  const auto records = build_records(layout, damage);
  // The sink places banks by damage.pages_to_test and not by the entry's map. A mismatch between
  // the two is what the controller must detect.
  NandSink sink(card, damage.pages_to_test);
  plessa::CDummyProgress progress;
  plessa::write_card_system(records, layout, kPageKib, sink, progress, [](const std::wstring&) {});
  // Power-up: the controller reads the records just written and settles its boot state.
  card.init({});
  return card.state();
}

TEST(CardSystemBoot, RecordsOfTheHostBuildersBootOk) {
  qvsim::KavixCard card(two_chip_spec());
  // A blank card reports no card system before anything is written.
  EXPECT_EQ(card.state().boot, "no card system");
  const auto state = write_and_boot(card);
  EXPECT_EQ(state.boot, "ok");
  EXPECT_EQ(state.capacity_bytes, std::uint64_t{kDataBlocks} * kBlockKib * 1024);
  ASSERT_EQ(state.zones.size(), 2u);
  EXPECT_EQ(state.zones[0].blocks, 20u);
  EXPECT_EQ(state.zones[1].first_block, 20u);
  EXPECT_EQ(state.zones[1].second_chip, 1);
  EXPECT_NE(card.state_json().find(R"("boot":"ok","capacity":39321600,"zones":[{"type":1,"first_block":0,"blocks":20,"chips":[0]},{"type":2,"first_block":20,"blocks":280,"chips":[0,1]}])"),
            std::string::npos) << card.state_json();

  // The user area answers up to the capacity and keeps what was written.
  const std::uint32_t last = kDataBlocks * kBlockKib * 2 - 1;
  std::vector<std::uint8_t> sector(512, 0x6B), back(512);
  // A zero return means the write was taken.
  EXPECT_EQ(card.write({0, 0, last, 1}, sector), 0u);
  EXPECT_TRUE(card.read({0, 0, last, 1}, back));
  EXPECT_EQ(back, sector);
  // A second power-up checks that the data survives a reboot through the stored tables.
  card.init({});
  EXPECT_TRUE(card.read({0, 0, last, 1}, back));
  EXPECT_EQ(back, sector);
  EXPECT_TRUE(card.protocol_problems().empty());
}

TEST(CardSystemBoot, SeveralLutsAreFoundThroughTheirRoot) {
  qvsim::KavixCard card(two_chip_spec());
  // 1100 blocks need three LUT blocks per chip, so the third LUT is reached only through the LUT
  // root.
  const auto state = write_and_boot(card, {}, 1100);  // three LUTs
  EXPECT_EQ(state.boot, "ok");
  EXPECT_EQ(state.capacity_bytes, 1100ull * kBlockKib * 1024);
  ASSERT_EQ(state.zones.size(), 2u);
  EXPECT_EQ(state.zones[1].blocks, 1080u);
  EXPECT_TRUE(card.protocol_problems().empty());
  qvsim::KavixCard damaged(two_chip_spec());
  // Entries 1024 and up belong to the third LUT, 512 entries per LUT. Copying entry 1052 into 1050
  // makes one physical block appear twice, so only 1099 distinct good blocks remain.
  Damage damage{.layout = [](BootLayout& l) { l.lut()[1050] = l.lut()[1052]; }};  // in the third LUT
  EXPECT_EQ(write_and_boot(damaged, damage, 1100).boot, "LUT: 1099 distinct good blocks, 1100 declared");
}

// Code banks on the even pages only (as on a flash that keeps its firmware
// in one page group): the controller finds them through the same map.
TEST(CardSystemBoot, CodeBanksFollowTheFirmwarePageMap) {
  plessa::PageMask even{};
  // 0x55 sets bits 0, 2, 4 and 6 of each byte, which selects the even pages.
  std::fill_n(even.begin(), 8, 0x55);
  qvsim::KavixCard card(two_chip_spec());
  const auto unpacked = [](BootLayout& l) { l.unpack_banks(); };
  EXPECT_EQ(write_and_boot(card, Damage{.layout = unpacked, .pages_to_test = even}).boot, "ok");
  qvsim::KavixCard misled(two_chip_spec());
  // The banks sit on the even pages, but the entry claims every page, so the controller reads bank
  // 0 from the wrong pages.
  Damage wrong_map{.layout = unpacked,
                   .entry = [](auto& e) { std::fill_n(e.test_page_map.begin(), 8, 0xFF); },
                   .pages_to_test = even};
  EXPECT_EQ(write_and_boot(misled, wrong_map).boot, "Bank Code: firmware bank 0 is damaged");
  qvsim::KavixCard short_map(two_chip_spec());
  // The banks fill pages from the start of the block, but the map lists only the 8 pages of byte
  // 0, fewer than the controller needs.
  Damage few{.layout = unpacked, .entry = [](auto& e) { e.test_page_map.fill(0); e.test_page_map[0] = 0xFF; }};
  EXPECT_EQ(write_and_boot(short_map, few).boot, "Bank Code: the firmware page map holds 8 pages, 24 needed");
}

TEST(CardSystemBoot, NothingPastTheCapacity) {
  qvsim::KavixCard card(two_chip_spec());
  write_and_boot(card);
  // The first sector past the capacity: 76800.
  const std::uint32_t end = kDataBlocks * kBlockKib * 2;
  std::vector<std::uint8_t> sector(512, 1);
  EXPECT_NE(card.write({0, 0, end, 1}, sector), 0u);
  std::vector<std::uint8_t> two(1024);
  // The two-sector read starts at the last valid sector and runs one sector past the end, so it
  // fails as a whole.
  EXPECT_FALSE(card.read({0, 0, end - 1, 2}, two));
  // Both the refused write and the refused read are logged as protocol problems.
  EXPECT_EQ(card.protocol_problems().size(), 2u);
}

TEST(CardSystemBoot, EachBrokenPreconditionNamesItsReason) {
  struct Case {
    const char* name;
    Damage damage;
    std::string reason;
  };
  const Case cases[] = {
      {"cid crc", {.entry = [](auto& e) { e.sd_cid[15] ^= 0x02; }}, "System Entry: the SD CID fails its CRC7"},
      {"end mark", {.records = [](auto& r) { r.sub_system_root[1023] = 0x00; }}, "Sub System Root: no end mark"},
      {"version", {.records = [](auto& r) { r.sub_system_root[0] = 1; }}, "Sub System Root: version 1, not 2"},
      {"capacity", {.records = [](auto& r) { r.sub_system_root[1] = 0x40; r.sub_system_root[8] = 0x00;
                                             r.sub_system_root[9] = 0x07; r.sub_system_root[10] = 0xFF; }},
       "CSD capacity beyond the 300 user data blocks"},  // a 2.0 CSD of 1 GiB
      {"system block", {.layout = [](BootLayout& l) { l.lut()[5] = 10; }},
       "LUT: logical block 5 uses system block 0-000a"},
      {"duplicate", {.layout = [](BootLayout& l) { l.lut()[6] = l.lut()[5]; }},
       "LUT: 299 distinct good blocks, 300 declared"},
      {"bad block", {.layout = [](BootLayout& l) { l.lut()[21] = 7; }},  // zone 1, odd: chip 1's bad block
       "LUT: 299 distinct good blocks, 300 declared"},
      {"firmware", {.firmware = [](auto& f) { f[1000] = 1; }}, "Bank Code: firmware bank 0 is damaged"},
      {"variant", {.entry = [](auto& e) { e.firmware_variant = 6; }},
       "Bank Code: firmware bank 0 is not for KX883R0M variant P6"},
  };
  for (const Case& c : cases) {
    qvsim::KavixCard card(two_chip_spec());
    const auto state = write_and_boot(card, c.damage);
    EXPECT_EQ(state.boot, c.reason) << c.name;
    EXPECT_EQ(state.capacity_bytes, 0u) << c.name;
    std::vector<std::uint8_t> sector(512, 1);
    // Sector 100 is well inside the 300-block capacity, so only the failed boot can refuse it.
    EXPECT_NE(card.write({0, 0, 100, 1}, sector), 0u) << c.name << ": a card that did not boot took user data";
  }
}

}  // namespace
