// How the card system reaches the flash: the page transfer chunks with their
// spare fields, the code bank buffers and the order of the record writes
// with their trace lines and progress.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cardsdk/base/error.h"
#include "cardsdk/cardsys/bank_code.h"
#include "cardsdk/cardsys/card_system_writer.h"
#include "cardsdk/cardsys/record_page_writer.h"
#include "tests/cardsdk/cardsys/record_layout_fixture.h"
#include "tests/support/scratch_directory.h"

namespace plessa {
namespace {

using testing::HandLayout;

// Four good segments (0 to 3) per page, 42 parity bytes, pages_to_test[0] = 0x0F, and a block mask
// whose first eight bytes are 0xFF. The segment list reappears as command bytes 8 to 15 and the 64
// good pages as byte 82.
PageWriteFlash sample_flash() {
  PageWriteFlash flash;
  flash.good_segments = {0, 1, 2, 3, 0, 0, 0, 0};
  flash.segments_per_page = 4;
  flash.good_segments_per_page = 4;
  flash.traits20 = 1;
  flash.parity_bytes = 42;
  flash.pages_to_test.fill(0);
  flash.pages_to_test[0] = 0x0F;
  flash.block_mask = [](const CChipAndBlock&) {
    PageMask mask{};
    for (std::size_t i = 0; i < 8; ++i) mask[i] = 0xFF;  // 64 good pages
    return mask;
  };
  return flash;
}

// 4096 bytes are four 1024-byte units, so one chunk. Byte 0 is 0x09, bytes 1 to 3 hold chip 1 and
// block 0x0123 high byte first, and byte 7 counts 4 units. Bytes 16 and 24 show the mask's first
// 0xFF and the zero past its eight.
TEST(PageTransfer, OnePageRecordIsOneChunk) {
  const std::vector<std::uint8_t> data(4096, 0x5A);
  const auto chunks = page_write_chunks(sample_flash(), {{1, 0x0123}, 0, 0, false}, data);
  ASSERT_EQ(chunks.size(), 1u);
  const auto& c = chunks[0].command;
  const std::vector<std::uint8_t> head(c.begin(), c.begin() + 16);
  EXPECT_EQ(head, (std::vector<std::uint8_t>{0x09, 1, 0x01, 0x23, 0, 0, 0, 4, 0, 1, 2, 3, 0, 0, 0, 0}));
  EXPECT_EQ(c[16], 0xFF);
  EXPECT_EQ(c[24], 0x00);
  EXPECT_EQ(c[80], 4);
  EXPECT_EQ(c[81], 0);
  EXPECT_EQ(c[82], 64);
  EXPECT_EQ(c[83], 0);
  EXPECT_EQ(c[84], 1);
  EXPECT_EQ(c[85], 0);
  // Spare: 45 + 45 + 42 + 42 = 174 bytes, one sector.
  EXPECT_EQ(c[86], 1);
  // One 512-byte spare sector precedes the data, so the 0x5A payload starts at 512. The spare
  // fields start with 0xFE at 0, 45, 90 and 132, and byte 174, just past the last field, is zero.
  ASSERT_EQ(chunks[0].sectors.size(), 512u + 4096u);
  const auto& s = chunks[0].sectors;
  EXPECT_EQ(s[0], 0xFE);
  EXPECT_EQ(s[1], 0);
  EXPECT_EQ(s[45], 0xFE);
  EXPECT_EQ(s[90], 0xFE);
  EXPECT_EQ(s[132], 0xFE);
  EXPECT_EQ(s[174], 0);
  EXPECT_EQ(s[512], 0x5A);
}

// Each row writes from page 3 of block 0-5. A chunk holds at most 32 units, and with 4 per page
// that is 8 pages, so the next chunk starts at page 11. Offset 2 leaves 30 units in the first
// chunk (2 + 30 = 32), and the last row fits whole, keeping offset 3.
TEST(PageTransfer, LongWritesAreCutIntoChunksOf32Units) {
  struct Case {
    std::uint32_t units, offset;
    std::vector<std::uint32_t> chunk_units, pages;
    std::vector<std::uint8_t> first_segments;
  };
  const Case cases[] = {
      {48, 0, {32, 16}, {3, 11}, {0, 0}},
      {64, 0, {32, 32}, {3, 11}, {0, 0}},
      {40, 2, {30, 10}, {3, 11}, {2, 0}},  // a nonzero offset shortens the first chunk
      {8, 3, {8}, {3}, {3}},               // unless everything fits in one
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> data(c.units * 1024, 0);
    const auto chunks = page_write_chunks(sample_flash(), {{0, 5}, 3, c.offset, false}, data);
    ASSERT_EQ(chunks.size(), c.chunk_units.size()) << c.units;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      EXPECT_EQ(chunks[i].command[7], c.chunk_units[i]);
      EXPECT_EQ(chunks[i].command[5], c.pages[i]);
      EXPECT_EQ(chunks[i].command[6], c.first_segments[i]);
    }
  }
}

// For a bank-code write (last target field true) without page_map_flag, byte 16 takes
// pages_to_test[0] and byte 82 drops from 64 to 4; page_map_flag restores 64.
TEST(PageTransfer, BankCodeWithoutPageMapUsesThePagesToTest) {
  const std::vector<std::uint8_t> data(1024, 0);
  const auto chunks = page_write_chunks(sample_flash(), {{0, 5}, 0, 0, true}, data);
  EXPECT_EQ(chunks[0].command[16], 0x0F);
  EXPECT_EQ(chunks[0].command[82], 4);
  PageWriteFlash with_map = sample_flash();
  with_map.page_map_flag = true;
  EXPECT_EQ(page_write_chunks(with_map, {{0, 5}, 0, 0, true}, data)[0].command[82], 64);
}

// 1000 bytes is not a whole 1024-byte unit, so the call must throw.
TEST(PageTransfer, PartialUnitsAreRefused) {
  const std::vector<std::uint8_t> data(1000, 0);
  EXPECT_THROW(page_write_chunks(sample_flash(), {{0, 5}, 0, 0, false}, data), CError);
}

// Bank 0 is filled with 0xB0 and bank 1 with 0xB1, so any byte of a planned write shows its source
// bank.
std::vector<std::uint8_t> two_banks() {
  std::vector<std::uint8_t> firmware(2 * kBankBytes);
  for (std::size_t i = 0; i < firmware.size(); ++i) firmware[i] = i < kBankBytes ? 0xB0 : 0xB1;
  return firmware;
}

// The path is the base folder, the model, P plus the variant number, and the fixed name
// SD20MM41.bin.
TEST(BankCode, PathNamesModelAndVariant) {
  EXPECT_EQ(bank_code_firmware_path(L"C:\\kit\\CardFw\\Normal", L"KX883R0M", 261),
            L"C:\\kit\\CardFw\\Normal\\KX883R0M\\P261\\SD20MM41.bin");
}

// Packed: one write per copy, copy 1 going to 0-4. Bank 0 sits at 0, zeros run to 128 KiB, and
// bank 1 starts there. With extended_hw_id the banks sit back to back in 96 KiB and extra_flag is
// set.
TEST(BankCode, PackedBanksShareOneBlockPerCopy) {
  std::array<std::array<CChipAndBlock, 4>, 2> blocks{};
  for (auto& copy : blocks) copy.fill(CChipAndBlock::none());
  blocks[0][0] = {0, 3};
  blocks[1][0] = {0, 4};
  BankCodeShape shape{true, 1, false, 512, 4};
  const auto writes = plan_bank_code_writes(two_banks(), shape, blocks);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[1].block, (CChipAndBlock{0, 4}));
  EXPECT_EQ(writes[0].data.size(), 32u * 4 * 1024 + kBankBytes);
  EXPECT_EQ(writes[0].data[0], 0xB0);
  EXPECT_EQ(writes[0].data[kBankBytes], 0);             // the gap up to page 32 stays zero
  EXPECT_EQ(writes[0].data[128 * 1024], 0xB1);          // bank 1 at page 32
  EXPECT_FALSE(writes[0].extra_flag);
  shape.extended_hw_id = true;  // large blocks: banks back to back in 96 KiB
  const auto large = plan_bank_code_writes(two_banks(), shape, blocks);
  EXPECT_EQ(large[0].data.size(), 96u * 1024);
  EXPECT_EQ(large[0].data[kBankBytes], 0xB1);
  EXPECT_TRUE(large[0].extra_flag);
}

// Unpacked: each bank gets its own block and write, two banks times two copies. The second write
// is bank 1 of copy 0 at 1-3, exactly kBankBytes of 0xB1.
TEST(BankCode, UnpackedBanksGoToTheirOwnBlocks) {
  std::array<std::array<CChipAndBlock, 4>, 2> blocks{};
  blocks[0] = {CChipAndBlock{0, 3}, CChipAndBlock{1, 3}, CChipAndBlock::none(), CChipAndBlock::none()};
  blocks[1] = {CChipAndBlock{0, 4}, CChipAndBlock{1, 4}, CChipAndBlock::none(), CChipAndBlock::none()};
  const auto writes = plan_bank_code_writes(two_banks(), {false, 2, false, 512, 4}, blocks);
  ASSERT_EQ(writes.size(), 4u);
  EXPECT_EQ(writes[1].block, (CChipAndBlock{1, 3}));
  EXPECT_EQ(writes[1].data.size(), kBankBytes);
  EXPECT_EQ(writes[1].data[0], 0xB1);
  EXPECT_TRUE(writes[3].extra_flag);
}

// A file of kBankBytes + 10 bytes must be refused with a message naming its path, and a missing
// file with code 0x6000000.
TEST(BankCode, ShortFirmwareFileIsAnErrorNotATruncatedWrite) {
  test_support::ScratchDirectory dir;
  const auto path = dir.path() / "SD20MM41.bin";
  std::ofstream(path, std::ios::binary).write(std::string(kBankBytes + 10, 'x').data(), kBankBytes + 10);
  const std::wstring wide = path.wstring();
  try {
    read_bank_code_firmware(wide, {true, 1, false, 512, 4});
    FAIL() << "a short file was taken";
  } catch (const CError& error) {
    EXPECT_EQ(error.message(), L"[Error] : Cannot read file, " + wide + L".");
  }
  try {
    read_bank_code_firmware((dir.path() / "missing.bin").wstring(), {true, 1, false, 512, 4});
    FAIL() << "a missing file was taken";
  } catch (const CError& error) {
    EXPECT_EQ(error.code(), 0x6000000);
  }
}

struct RecordedWrite {
  CChipAndBlock block;
  std::uint32_t page, offset;
  bool extra;
  std::size_t bytes;
};

// Keeps each write's target and byte count but not its bytes, so tests check order, pages, offsets
// and sizes.
class RecordingSink final : public RecordPageSink {
 public:
  void write(const PageWriteTarget& target, std::span<const std::uint8_t> data) override {
    writes.push_back({target.block, target.page, target.offset, target.extra_flag, data.size()});
  }
  std::vector<RecordedWrite> writes;
};

// Stores each reported percentage in call order.
class RecordingProgress final : public CProgress {
 public:
  void report(int percent) override { reports.push_back(percent); }
  std::vector<int> reports;
};

// Minimal records: one LUT root page, one LUT per layout LUT, two random tables, two 2048-byte
// bank code entries, and an 8192-byte system entry page.
CardSystemRecords sample_records(const HandLayout& layout) {
  CardSystemRecords records;
  records.lut_root_pages.resize(1);
  records.luts.resize(layout.lut_count());
  records.random_tables.resize(2);
  records.bank_code = {{0, {0, 3}, std::vector<std::uint8_t>(2048), false},
                       {1, {0, 4}, std::vector<std::uint8_t>(2048), false}};
  records.system_entry_page.assign(8192, 0xFF);
  return records;
}

// Nine writes in fixed order, each with one trace line and one progress report from 5 to 100. The
// Sub System Root write is 4096 bytes, and the System Entry goes last with 8192 bytes and no page.
TEST(CardSystemWriter, OrderTraceAndProgress) {
  HandLayout layout;
  RecordingSink sink;
  RecordingProgress progress;
  std::vector<std::wstring> lines;
  write_card_system(sample_records(layout), layout, 4, sink, progress,
                    [&](const std::wstring& line) { lines.push_back(line); });
  const std::vector<std::wstring> expected = {
      L" Write Sub System Root, Block = 1-0101, Page = 0\r\n",
      L" Write LUT Root [0], Block = 1-0201, Page = 0, Offset = 0\r\n",
      L" Write LUT [0], Block = 1-0301, Page = 0\r\n",
      L" Write Random Write Table [0], Block = 1-0401, Page = 0\r\n",
      L" Write Random Write Table [1], Block = 1-0403, Page = 0\r\n",
      L" Write Seq Write Table, Block = 1-0501, Page = 0\r\n",
      L" Write Bank Code, Block = 0-0003, Page = 0\r\n",
      L" Write Bank Code, Block = 0-0004, Page = 0\r\n",
      L" Write System Entry, Block = 0-0002\r\n",
  };
  EXPECT_EQ(lines, expected);
  ASSERT_EQ(sink.writes.size(), expected.size());
  EXPECT_EQ(sink.writes[0].bytes, 4096u);
  EXPECT_EQ(sink.writes.back().bytes, 8192u);
  EXPECT_EQ(progress.reports, (std::vector<int>{5, 10, 60, 70, 75, 80, 90, 95, 100}));
}

// No random tables means no Random line, yet 70 is still reported, so the later percentages stay
// put.
TEST(CardSystemWriter, NoRandomTablesStillReachSeventy) {
  HandLayout layout;
  auto records = sample_records(layout);
  records.random_tables.clear();
  RecordingSink sink;
  RecordingProgress progress;
  std::vector<std::wstring> lines;
  write_card_system(records, layout, 4, sink, progress, [&](const std::wstring& line) { lines.push_back(line); });
  for (const auto& line : lines) EXPECT_EQ(line.find(L"Random"), std::wstring::npos);
  EXPECT_NE(std::find(progress.reports.begin(), progress.reports.end(), 70), progress.reports.end());
}

// With no content-protection blocks the MKB pieces are skipped. The Secure System line still
// follows the Seq Write Table, showing ff-ffff since the layout sets no secure block. A 1500-byte
// piece takes 2 units, but the 10-byte one takes 64, so size is not the only input.
TEST(CardSystemWriter, MediaKeyPiecesAtTheirPageAndOffset) {
  HandLayout layout;
  auto records = sample_records(layout);
  SecureSystemData secure;
  secure.record.assign(100, 0x11);
  secure.pieces = {{0, {1, 0x0800}, 5, std::vector<std::uint8_t>(1500, 0x22)},
                   {9, {1, 0x0801}, 8, std::vector<std::uint8_t>(10, 0x33)}};
  records.secure = secure;
  RecordingSink sink;
  RecordingProgress progress;
  std::vector<std::wstring> lines;
  // Without content-protection blocks in the layout the pieces are skipped.
  write_card_system(records, layout, 4, sink, progress, [&](const std::wstring& line) { lines.push_back(line); });
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const auto& l) { return l.find(L"MKB") != l.npos; }), 0);
  EXPECT_EQ(lines[6], L" Write Secure System, Block = ff-ffff, Page = 0\r\n");
  EXPECT_EQ(mkb_piece_units(secure.pieces[0]), 2u);
  EXPECT_EQ(mkb_piece_units(secure.pieces[1]), 64u);
}

// Here the Secure System uses the first secure_system block, 0-0700, and its 1500-byte record is
// padded to 4096. Piece starts 5 and 8 show up as page 1, offset 1 and page 2, offset 0, matching
// four units per page. Their writes are 2048 and 65536 bytes.
TEST(CardSystemWriter, MediaKeyPiecesFollowTheSecureSystem) {
  HandLayout layout;
  layout.content_protection_for_test() = {{1, 0x0800}, {1, 0x0801}};
  layout.secure_system_for_test() = {CChipAndBlock{0, 0x0700}, CChipAndBlock{1, 0x0700}};
  auto records = sample_records(layout);
  SecureSystemData secure;
  secure.record.assign(1500, 0x11);
  secure.pieces = {{0, {1, 0x0800}, 5, std::vector<std::uint8_t>(1500, 0x22)},
                   {9, {1, 0x0801}, 8, std::vector<std::uint8_t>(10, 0x33)}};
  records.secure = secure;
  RecordingSink sink;
  RecordingProgress progress;
  std::vector<std::wstring> lines;
  write_card_system(records, layout, 4, sink, progress, [&](const std::wstring& line) { lines.push_back(line); });
  ASSERT_GE(lines.size(), 9u);
  EXPECT_EQ(lines[6], L" Write Secure System, Block = 0-0700, Page = 0\r\n");
  EXPECT_EQ(lines[7], L" Write MKB[00], Block = 1-0800, Page = 1, Offset = 1\r\n");
  EXPECT_EQ(lines[8], L" Write MKB[09], Block = 1-0801, Page = 2, Offset = 0\r\n");
  EXPECT_EQ(sink.writes[6].bytes, 4096u);  // the record padded to a page
  EXPECT_EQ(sink.writes[7].page, 1u);
  EXPECT_EQ(sink.writes[7].offset, 1u);
  EXPECT_EQ(sink.writes[7].bytes, 2048u);
  EXPECT_EQ(sink.writes[8].bytes, 65536u);
}

}  // namespace
}  // namespace plessa
