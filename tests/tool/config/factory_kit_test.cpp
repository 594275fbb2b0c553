// The shipped configuration tree must load as it is: every board, every
// description file, every flash part, and stage programs the boot accepts.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/paths.h"
#include "platform/profile.h"
#include "tool/config/board_settings.h"
#include "tool/config/cpu_types.h"
#include "tool/config/descriptions.h"
#include "tool/config/flash_database.h"
#include "tool/config/tool_file.h"
#include "wire/handoff_record.h"

namespace tarnbeck {
namespace {

// Finds the factory-kit tree under the source directory named by TARNBECK_SOURCE_DIR; every test
// here reads that tree as shipped.
class FactoryKitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* source = std::getenv("TARNBECK_SOURCE_DIR");
    // A fatal failure in SetUp keeps the test body from running, so kit_ is never used unset.
    ASSERT_NE(source, nullptr);
    kit_ = std::filesystem::path(source) / "factory-kit";
  }
  std::filesystem::path kit_;
};

TEST_F(FactoryKitTest, EveryBoardLoadsAndTheListShowsTheUserBoards) {
  // Each CPU type's default board must load and report that same type; the trace tags failures
  // with the type number.
  for (int cpu = 0; cpu < kCpuTypeCount; ++cpu) {
    SCOPED_TRACE(cpu);
    BoardSettings board;
    ASSERT_EQ(load_board(kit_, cpu_type_info(cpu).default_board, board), 0);
    EXPECT_EQ(board.cpu_type, cpu);
  }
  BoardList list;
  // Lists CPU type 2's boards with the remembered board: the default board plus three user boards,
  // and selected 0 means the remembered name is the default board or matches no entry.
  ASSERT_EQ(list_boards(kit_, 2, read_last_board_name(kit_), list), 0);
  ASSERT_EQ(list.entries.size(), 4u);
  EXPECT_EQ(list.selected, 0);
  bool nand = false;
  bool sd = false;
  bool sd_opened = false;  // a card line that opens each card before writing
  // Starts at 1 to skip the default board; together the user boards must cover NAND, a card, and a
  // card that formats with SD_MODEL.
  for (std::size_t i = 1; i < list.entries.size(); ++i) {
    BoardSettings board;
    ASSERT_EQ(load_board(kit_, list.entries[i], board), 0) << list.entries[i];
    (board.storage_media == 0 ? nand : sd) = true;
    sd_opened |= board.storage_media == 1 && board.format == 1 && board.cid_psn_model == "SD_MODEL";
  }
  EXPECT_TRUE(nand && sd && sd_opened);
}

TEST_F(FactoryKitTest, EveryCpuDirectoryHasItsDescriptionsAndStagePrograms) {
  for (int cpu = 0; cpu < kCpuTypeCount; ++cpu) {
    SCOPED_TRACE(cpu);
    wire::HandOffConfig record{};
    std::int32_t sdram_size = 0;
    // Each reader returns 1 on success; both NAND descriptions are read into the same record
    // before the full read also gives the SDRAM size.
    EXPECT_EQ(read_hardware_description(cpu_type_directory(kit_, cpu), record), 1);
    EXPECT_EQ(read_nand_description(cpu_type_directory(kit_, cpu), 0, record), 1);
    EXPECT_EQ(read_nand_description(cpu_type_directory(kit_, cpu), 1, record), 1);
    EXPECT_EQ(read_descriptions(cpu_type_directory(kit_, cpu), 1, record, sdram_size), 1);
    EXPECT_GT(sdram_size, 0);
    // Every CPU directory must hold all five stage programs; file_size throws for a missing file,
    // which fails the test.
    for (const char* program : {"fw.bin", "fw_ddr1.bin", "fw_ddr2.bin", "fw_mddr.bin", "usb_boot.bin"}) {
      const auto size = std::filesystem::file_size(cpu_type_file(kit_, cpu, program));
      EXPECT_GE(size, 36u) << program;      // room for the patched hand-off bytes
      EXPECT_LE(size, 0x4000u) << program;  // stage one's limit
    }
  }
}

TEST_F(FactoryKitTest, FlashDatabaseListsConsistentParts) {
  std::ifstream in(flash_database_path(kit_), std::ios::binary);
  std::string line;
  std::set<std::uint32_t> page_sizes;
  std::set<std::pair<unsigned, unsigned>> maker_keys;
  std::set<std::pair<unsigned, unsigned>> device_keys;
  int parts = 0;
  while (std::getline(in, line)) {
    unsigned id = 0;
    unsigned ext = 0;
    // Only lines starting with two hex fields are parts; section headers and blank lines are
    // skipped.
    if (std::sscanf(line.c_str(), "0x%4X,0x%8X=", &id, &ext) != 2) continue;
    SCOPED_TRACE(line);
    FlashRecord part;
    ASSERT_EQ(lookup_flash(kit_, static_cast<std::uint16_t>(id), ext, part), 1);
    ++parts;
    page_sizes.insert(part.page_size());
    ASSERT_GT(part.page_size(), 0u);
    EXPECT_EQ(part.block_size() % part.page_size(), 0u);
    // A block must be a whole number of pages, at least 32 of them.
    EXPECT_GE(part.block_size() / part.page_size(), 32u);
    EXPECT_GT(part.total_blocks(), 0u);
    EXPECT_FALSE(part.name.empty());
    // Numbers 1-5 are the ID bytes the key is made of: maker first, or (the
    // 6210's keys, read as bus words) device first.
    const unsigned maker_first = part.numbers[0] * 256 + part.numbers[1];
    const unsigned device_first = part.numbers[1] * 256 + part.numbers[0];
    EXPECT_TRUE(id == maker_first || id == device_first);
    (id == maker_first ? maker_keys : device_keys).insert({maker_first, ext});
    // numbers 2, 3, 4 = 0x10, 0x95, 0x44 give ext 0x449510, numbers[4] being the highest byte.
    EXPECT_EQ(part.numbers[4] * 65536 + part.numbers[3] * 256 + part.numbers[2], ext);
  }
  // Every part is listed under both keys, so that a 6210 finds it too.
  EXPECT_EQ(maker_keys, device_keys);
  EXPECT_GE(parts, 12);
  EXPECT_TRUE(page_sizes.count(2048) && page_sizes.count(4096) && page_sizes.count(8192));

  // The simulator's default parts.
  struct SimPart {
    std::uint16_t id;
    std::uint32_t ext;
    std::uint32_t page, spare, block, blocks;
  };
  // Each part appears under both byte orders with one geometry: 0xECDA and 0xDAEC give 2048-byte
  // pages, 64 per 131072-byte block.
  for (const SimPart& p : {SimPart{0xECDA, 0x00449510, 2048, 64, 131072, 2048},
                           SimPart{0xECD5, 0x0074B614, 4096, 128, 524288, 4096},
                           SimPart{0xECD7, 0x00547A94, 8192, 436, 1048576, 4152},
                           SimPart{0xDAEC, 0x00449510, 2048, 64, 131072, 2048},
                           SimPart{0xD5EC, 0x0074B614, 4096, 128, 524288, 4096},
                           SimPart{0xD7EC, 0x00547A94, 8192, 436, 1048576, 4152}}) {
    FlashRecord part;
    ASSERT_EQ(lookup_flash(kit_, p.id, p.ext, part), 1) << flash_key(p.id, p.ext);
    EXPECT_EQ(part.page_size(), p.page);
    EXPECT_EQ(part.oob_size(), p.spare);
    EXPECT_EQ(part.block_size(), p.block);
    EXPECT_EQ(part.total_blocks(), p.blocks);
  }
}

}  // namespace
}  // namespace tarnbeck
