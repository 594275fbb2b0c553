// The card system records, byte for byte, against values worked out by hand
// from the records' layouts.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "cardsdk/cardsys/lut_records.h"
#include "cardsdk/cardsys/record_bytes.h"
#include "cardsdk/cardsys/record_zone.h"
#include "cardsdk/cardsys/sub_system_root_record.h"
#include "cardsdk/cardsys/system_entry_record.h"
#include "cardsdk/cardsys/write_table_records.h"
#include "cardsdk/flash/flash_traits.h"
#include "tests/cardsdk/cardsys/record_layout_fixture.h"

namespace plessa {
namespace {

using testing::HandLayout;

// One expected byte run: the bytes that must start at a record offset.
struct Field {
  std::size_t offset;
  std::vector<std::uint8_t> bytes;
};

template <typename Bytes>
void expect_fields(const Bytes& record, std::initializer_list<Field> fields) {
  for (const Field& f : fields)
    for (std::size_t i = 0; i < f.bytes.size(); ++i)
      EXPECT_EQ(record.at(f.offset + i), f.bytes[i]) << "byte " << f.offset + i;
}

template <typename Bytes>
void expect_run(const Bytes& record, std::size_t from, std::size_t to, std::uint8_t value) {
  for (std::size_t i = from; i < to; ++i) EXPECT_EQ(record.at(i), value) << "byte " << i;
}

// Each register gets its own value base: SD CSD 0x10, SD SCR 0x20, MMC CSD 0x30, MMC CID 0x40. Any
// byte found in a record therefore shows which register and which index it came from.
RootRegisters sample_registers() {
  RootRegisters r;
  for (std::uint8_t i = 0; i < 16; ++i) {
    r.sd_csd[i] = static_cast<std::uint8_t>(0x10 + i);
    r.mmc_csd[i] = static_cast<std::uint8_t>(0x30 + i);
    r.mmc_cid[i] = static_cast<std::uint8_t>(0x40 + i);
  }
  for (std::uint8_t i = 0; i < 8; ++i) r.sd_scr[i] = static_cast<std::uint8_t>(0x20 + i);
  return r;
}

TEST(RecordZones, FollowEachOther) {
  // Zones take first blocks in order: 0, then 0 + 10. A one-chip zone has 0xFF as its second chip.
  const auto zones = record_zones({{1, {0}, 10}, {2, {0, 1}, 290}});
  ASSERT_EQ(zones.size(), 2u);
  EXPECT_EQ(zones[0], (RecordZone{1, 0, 10, 0, 0xFF}));
  EXPECT_EQ(zones[1], (RecordZone{2, 10, 290, 0, 1}));
  // With the argument 256, each block spans 512 sectors, so block 10 starts at sector 10 × 512 =
  // 5120.
  EXPECT_EQ(zones[1].first_sector(256), 5120u);
}

TEST(SubSystemRoot, EveryFieldOfATwoZoneCard) {
  HandLayout layout;
  const auto record =
      build_sub_system_root(sample_registers(), layout, record_zones(layout.budget().zones), layout.block_kib());
  // Byte 0 holds version 2. SD CSD follows at 1 to 16, SD SCR at 17 to 24, MMC CSD at 25 to 40 and
  // MMC CID from 41. Block references take 3 bytes, a chip byte then a big-endian block: {1, 0x01,
  // 0x01} is chip 1, block 0x0101.
  expect_fields(record, {
      {0, {2, 0x10, 0x11}},
      {16, {0x1F, 0x20}},
      {24, {0x27, 0x30}},
      {41, {0x40}},
      {56, {0x4F, 15, 255, 0xFF}},
      {75, {1, 0x01, 0x01, 0, 0x01, 0x02}},
      {81, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},  // no Secure System
      {93, {1, 0x02, 0x01, 0, 0x02, 0x02}},
      {99, {1, 0x04, 0x01, 0, 0x04, 0x02, 0xFF}},  // table 0, blocks 0 and 1
      {123, {1, 0x04, 0x03, 0, 0x04, 0x04, 0xFF}},  // table 1 at 99 + 24
      {291, {1, 0x05, 0x01, 0, 0x05, 0x02, 0xFF}},
      {351, {0, 0x00, 0x02}},
      {354, {0x14, 0x00}},  // 10 blocks x 512 sectors
      {356, {0, 2, 0, 2, 0, 1, 2}},  // tanks, LUTCount 1, two tables
      {363, {0, 0, 0, 2, 0, 0, 0x01, 0x2C}},  // protected 2, data 300
      {371, {1, 0x02, 0x01, 0, 0x02, 0x02, 0xFF}},
      {395, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
      {924, {0x02, 0x00, 0, 0, 1, 0x02, 0x00, 0, 0, 1}},
      {934, {0x81, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0xFF}},
      {944, {0x02, 0, 0, 10, 0, 0, 0x14, 0x00, 0x10, 0xFF}},
      {954, {0, 0x01, 0x2C, 0, 0x00, 0x02, 0x58, 0x00, 0xFF, 0xFF}},  // end sector 300 x 512
      {1022, {2, 0x5A}},
  });
  // Every byte between the checked fields is 0xFF.
  expect_run(record, 407, 924, 0xFF);
  expect_run(record, 964, 1022, 0xFF);
}

TEST(SubSystemRoot, ZoneCountOutsideOneToEightIsRefused) {
  HandLayout layout;
  // Zero and nine zones fall on either side of the accepted range of one to eight.
  for (std::size_t count : {0u, 9u}) {
    std::vector<RecordZone> zones(count, RecordZone{1, 0, 1, 0, 0xFF});
    try {
      build_sub_system_root(sample_registers(), layout, zones, layout.block_kib());
      ADD_FAILURE() << count << " zones were taken";
    } catch (const CError& error) {
      EXPECT_EQ(error.code(), 0x2000009);
    }
  }
}

// With eight zones, zone 7 starts at block 70 and ends at 80 × 512 = 40960 = 0xA000 sectors. The
// zone count 8 sits at byte 1022 and the end mark 0x5A at byte 1023, the byte the boot test
// zeroes.
TEST(SubSystemRoot, EightZonesLeaveCountAndEndMarkLast) {
  HandLayout layout;
  std::vector<RecordZone> zones;
  for (std::uint32_t i = 0; i < 8; ++i) zones.push_back({1, 10 * i, 10, static_cast<std::uint8_t>(i % 2), 0xFF});
  const auto record = build_sub_system_root(sample_registers(), layout, zones, 256);
  expect_fields(record, {{1004, {1, 0, 0, 70}}, {1014, {0, 0, 80, 0, 0x00, 0x00, 0xA0, 0x00, 8, 0x5A}}});
}

TEST(LutRoot, ThreeHundredBlocksGiveOnePageWithTwoEntries) {
  HandLayout layout;
  // 128 entries fit in a root page: the layout's two LUT blocks need one page, while 256 need two.
  EXPECT_EQ(lut_root_page_count(layout.lut_blocks().size()), 1u);
  EXPECT_EQ(lut_root_page_count(256), 2u);
  const auto page = build_lut_root_page(layout.lut_blocks(), 0);
  expect_fields(page, {{0, {1, 0x03, 0x01, 0, 0x03, 0x02}}});
  expect_run(page, 6, 1024, 0xFF);
}

TEST(LutRoot, SecondPageStartsAtEntry128) {
  std::vector<CChipAndBlock> blocks;
  for (std::uint16_t i = 0; i < 130; ++i) blocks.push_back({static_cast<std::uint8_t>(i % 2), i});
  // Page 1 starts at entry 128, chip 0 block 0x80, then entry 129, chip 1 block 0x81. Only those
  // two of the 130 entries remain, so the page is 0xFF from byte 6.
  const auto page = build_lut_root_page(blocks, 1);
  expect_fields(page, {{0, {0, 0x00, 0x80, 1, 0x00, 0x81}}});
  expect_run(page, 6, 1024, 0xFF);
}

TEST(Lut, EntriesCarryTheUsedBitAndEndInFF) {
  HandLayout layout;
  // Entries are 2 bytes, big-endian, with 0x8000 as the used bit: 300 entries fill bytes 0 to 599,
  // and the rest is 0xFF.
  const auto first = build_lut_page(layout.logical_to_physical(), 0);
  expect_fields(first, {{0, {0x87, 0x00, 0x87, 0x01}}, {2 * 299, {0x88, 0x2B, 0xFF, 0xFF}}});
  expect_run(first, 600, 1024, 0xFF);
  std::vector<std::uint16_t> long_list(600, 0x0123);
  // 512 two-byte entries fill a 1024-byte page, so page 1 starts at entry 512. With the used bit,
  // 0x7FFF becomes 0xFFFF, the same as the filler, and 0x0123 becomes 0x8123.
  long_list[512] = 0x7FFF;
  const auto second = build_lut_page(long_list, 1);
  expect_fields(second, {{0, {0xFF, 0xFF, 0x81, 0x23}}});
  // 600 − 512 = 88 entries take 176 bytes.
  expect_run(second, 2 * 88, 1024, 0xFF);
}

TEST(RandomWriteTable, InitialRecordOfTableOne) {
  HandLayout layout;
  // Builds table 1 with one plane. The boot layout's two tables make an index of 2 throw, as the
  // next test shows.
  const auto record = build_random_write_table(layout, 1, 1);
  expect_fields(record, {
      {0, {1, 1, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF}},
      {11, {0x00, 0x30, 0xFF, 0xFF}},      // chip 0, plane 0
      {19, {0x00, 0x31, 0xFF, 0xFF}},      // chip 1, plane 0
      {43, {0xFF, 0xFF}},
      {51, {0x00, 0x40, 0xFF, 0xFF}},      // spare map row 1, column 0
      {107, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0}},
      {919, {0, 0}},
      {969, {0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFE}},
  });
  expect_run(record, 75, 107, 0xFF);
  expect_run(record, 119, 919, 0xFF);
  expect_run(record, 921, 969, 0xFF);
  expect_run(record, 982, 1024, 0xFF);
}

TEST(RandomWriteTable, TwoPlanesFillColumnsByListPosition) {
  HandLayout layout;
  // With two planes, the position in the block list picks the column: the second block lands in
  // the second half of its 4-byte slot.
  const auto record = build_random_write_table(layout, 0, 2);
  expect_fields(record, {{11, {0x00, 0x20, 0xFF, 0xFF}}, {19, {0xFF, 0xFF, 0x00, 0x21}}});
  EXPECT_THROW(build_random_write_table(layout, 2, 1), CError);
}

TEST(SeqWriteTable, InitialRecordWithFlashFacts) {
  HandLayout layout;
  SeqWriteTableFlash flash;
  // 0x0103 is stored big-endian at byte 268 as 0x01, 0x03.
  flash.bad_blocks = 0x0103;
  flash.cell_type = 0;
  flash.flash_id = {0xEC, 0xD7, 0x98, 0xCA, 0x54, 0xFF};
  // Map m is filled with m + 1, so the boundaries at 511/512, 575/576 and byte 1023 show 64-byte
  // maps from 512 up to the last byte.
  for (std::size_t m = 0; m < 8; ++m) flash.page_bit_maps[m].fill(static_cast<std::uint8_t>(m + 1));
  const auto record = build_seq_write_table(layout, flash);
  // 0x00, 0x01, 0x86, 0xA0 after the flash ID is 100000, the endurance of cell type 0.
  expect_fields(record, {
      {0, {1, 0, 0, 0, 0, 0xFF}},
      {21, {0x06, 0x00, 0xFF, 0xFF}}, {29, {0x06, 0x10}},
      {53, {0x06, 0x01}}, {61, {0x06, 0x11}},
      {85, {0x06, 0x02}}, {93, {0x06, 0x12}},
      {117, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {209, {0xFF, 0x00, 0x01, 0, 0, 0, 0, 0xFF}},
      {226, {0xFF, 0, 0xFF}}, {238, {0xFF, 0xFE, 0xFF}},
      {255, {0xFF, 0, 0, 0, 0}},
      {268, {0x01, 0x03, 0, 0, 1, 0, 0, 0, 0xEC, 0xD7, 0x98, 0xCA, 0x54, 0xFF, 0x00, 0x01, 0x86, 0xA0, 0}},
      {319, {0, 0xFF}},
      {511, {0xFF, 1}}, {575, {1, 2}}, {1023, {8}},
  });
  expect_run(record, 133, 210, 0xFF);
  expect_run(record, 286, 320, 0);
  expect_run(record, 320, 512, 0xFF);
}

TEST(SeqWriteTable, EnduranceByCellType) {
  EXPECT_EQ(endurance_of_cell_type(0), 100000u);
  EXPECT_EQ(endurance_of_cell_type(1), 10000u);
  EXPECT_EQ(endurance_of_cell_type(2), 5000u);
}

TEST(SystemEntry, CodeTables) {
  struct MakerCase { std::uint8_t maker, cls; };
  for (MakerCase c : {MakerCase{0x01, 0}, {0x04, 1}, {0x4A, 1}, {0x2C, 4}, {0x98, 9}, {0xEC, 12}, {0x55, 13}})
    EXPECT_EQ(maker_code_class(c.maker), c.cls) << int(c.maker);
  // As these cases show, the code adds a pages-per-block term (64→0, 128→4, 192→8, 512→12), a
  // second term (2→16, 3→32) and a third (2→1, 4→2, 8→3, 16→0).
  EXPECT_EQ(geometry_code(64, 3, 2), 0 + 32 + 1);
  EXPECT_EQ(geometry_code(128, 3, 4), 4 + 32 + 2);
  EXPECT_EQ(geometry_code(192, 2, 8), 8 + 16 + 3);
  EXPECT_EQ(geometry_code(512, 3, 16), 12 + 32 + 0);
  struct EccCase { std::uint32_t parity; std::uint8_t bits; };
  // A parity count outside the table, 7 here, gives 0 correctable bits.
  for (EccCase c : {EccCase{28, 16}, {42, 24}, {46, 26}, {53, 30}, {70, 40}, {84, 48}, {105, 60}, {112, 64}, {7, 0}})
    EXPECT_EQ(ecc_correctable_bits(c.parity), c.bits) << c.parity;
  EXPECT_NE(ecc_mode_constant(28), ecc_mode_constant(42));
  EXPECT_EQ(ecc_mode_constant(70), ecc_mode_constant(46));  // both the third
  EXPECT_EQ(bank_mode(true, false, 1), 1);
  EXPECT_EQ(bank_mode(false, true, 4), 2);
  EXPECT_EQ(bank_mode(false, false, 2), 2);
  EXPECT_EQ(bank_mode(false, false, 4), 0);
}

// Distinct fill values such as 0x5C, 0x60 up, 0xAA and 0xBB let EveryField find each field by its
// content.
SystemEntryFields sample_entry() {
  SystemEntryFields f;
  f.ecc_mode = ecc_mode_constant(84);
  f.first_page_bit_map.fill(0xAA);
  f.good_segments = {0, 1, 2, 3, 0, 0, 0, 0};
  f.maker_classes = {12, 12, 140, 140, 140, 140, 140, 140};
  f.geometry_codes = {38, 38, 0, 0, 0, 0, 0, 0};
  f.good_pages = 0x0080;
  f.good_segment_count = 4;
  f.reference_chip = 0;
  f.extended_hw_id = true;
  f.controller_options = 3;
  f.mode_flag = true;
  f.power_on_init = std::vector<std::uint8_t>(14, 0x5C);
  f.traits20 = 1;
  f.power_fail_retry = 9;
  for (std::uint8_t i = 0; i < 16; ++i) f.sd_cid[i] = static_cast<std::uint8_t>(0x60 + i);
  f.system_entry_block = {0, 0x0002};
  f.bank_mode = 1;
  for (auto& copy : f.bank_code) copy.fill(CChipAndBlock::none());
  f.bank_code[0][0] = {0, 0x0003};
  f.bank_code[1][0] = {1, 0x0004};
  f.sub_system_root = {CChipAndBlock{1, 0x0101}, CChipAndBlock{0, 0x0102}};
  f.debug_mode = 0;
  f.firmware_variant = 0x105;
  f.traits5 = 5;
  f.traits6 = 1;
  f.traits7 = 7;
  f.maker_option = 0;
  f.ecc_bits = 48;
  f.byte274 = 0;
  f.speed_by_scr = 0x33;
  f.cell_type = 1;
  f.speed_by_planes = 0x44;
  f.group_page = {1, 127, 1};
  f.test_page_map.fill(0xBB);
  f.read_retry_control = {0, 8, 8, 19};
  f.read_retry_table.fill(0xFF);
  f.read_retry_table[0] = 0x11;
  return f;
}

TEST(SystemEntry, EveryField) {
  const auto record = build_system_entry(sample_entry());
  const std::string marker(record.begin(), record.begin() + 10);
  // A fixed 10-byte marker opens every System Entry record.
  EXPECT_EQ(marker, "tRamBoxQ5=");
  expect_fields(record, {
      {10, {0x30, 0x54, 0x00, 0x02, 0x04, 0x03, 0xAA}},
      {79, {0xAA, 0, 1, 2, 3, 0, 0, 0, 0, 12, 12, 140}},
      {96, {38, 38, 0}},
      {104, {0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x80, 0x00, 0x80}},
      {126, {0x00, 0x80, 8, 8, 8, 8, 8, 8, 8, 8, 0, 119, 3, 0xFF, 0xFF, 16, 0xFF, 0xFF, 0}},
      {158, {0, 16, 0x5C}},
      {173, {0x5C, 1, 9, 1, 0x60}},
      {192, {0x6F, 0x60}},
      {208, {0x6F, 0, 0x00, 0x02, 0, 0x00, 0x02}},
      {218, {0, 0x00, 0x02, 1, 0, 0x00, 0x03, 0xFF, 0xFF, 0xFF}},
      {234, {1, 0x00, 0x04, 0xFF}},
      {245, {0xFF, 0, 1, 0x01, 0x01, 0, 0x01, 0x02, 1, 0x01, 0x01, 0, 0x01, 0x02, 0, 0, 0, 0, 0, 199}},
      {265, {0, 0, 0x05, 5, 1, 7, 0, 12, 48, 0, 0x33, 1, 0x44, 1, 1, 0x00, 0x7F, 0xBB}},
      {345, {0xBB, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0xFF}},
      {511, {0xFF, 0, 8, 8, 19, 0x11, 0xFF}},
  });
  expect_run(record, 351, 512, 0xFF);
  expect_run(record, 696, 1024, 0xFF);
}

TEST(SystemEntry, PageHoldsTheImagesInTheirSectors) {
  SystemEntryImages images;
  images.switch_status.fill(0x01);
  images.ext_csd.fill(0x02);
  images.system_status.fill(0x03);
  images.sd_status.fill(0x04);
  const auto record = build_system_entry(sample_entry());
  struct PageCase { std::uint32_t page_kib; std::size_t bytes; };
  // Pages of 2, 4 and 8 KiB all give an 8 KiB image, and only 16 KiB pages give a larger one.
  for (PageCase c : {PageCase{2, 8 * 1024}, {4, 8 * 1024}, {8, 8 * 1024}, {16, 16 * 1024}}) {
    const auto page = build_system_entry_page(record, images, c.page_kib);
    ASSERT_EQ(page.size(), c.bytes) << c.page_kib;
    EXPECT_TRUE(std::equal(record.begin(), record.end(), page.begin()));
    // The record fills bytes 0 to 1023. Switch status starts at 1024 and ends at 1535, ext CSD
    // starts at 2048, system status at 3072, and SD status runs from 4096 to 4159.
    expect_fields(page, {{1024, {1}}, {1535, {1, 0xFF}}, {2048, {2}}, {3072, {3}}, {4096, {4}}, {4159, {4, 0xFF}}});
    expect_run(page, 4160, 6144, 0xFF);
    // Byte 6144 is 0xFF and 6145 to 6655 are zero, with 0xFF again from 6656.
    expect_fields(page, {{6144, {0xFF, 0}}, {6655, {0, 0xFF}}});
    expect_run(page, 6656, page.size(), 0xFF);
  }
}

TEST(RecordPage, EverySectorCarriesTheRecord) {
  RecordSector record = blank_record_sector();
  record[0] = 1;
  record[1023] = 2;
  // A 4 KiB page holds four 1 KiB sectors, and each sector gets a full copy of the record.
  const auto page = page_of_record(record, 4);
  ASSERT_EQ(page.size(), 4096u);
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(page[1024 * k], 1);
    EXPECT_EQ(page[1024 * k + 1023], 2);
  }
}

}  // namespace
}  // namespace plessa
