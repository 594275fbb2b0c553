// Format and verify through an in-memory card: what lands where, progress,
// the cancel flag, verify mismatches and disk failures.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cardsdk/base/error.h"
#include "cardsdk/base/progress.h"
#include "cardsdk/fs/boot_code.h"
#include "cardsdk/fs/exfat_file_system.h"
#include "cardsdk/fs/file_system_factory.h"
#include "platform/clock.h"
#include "tests/cardsdk/fs/memory_disk.h"

namespace plessa {
namespace {

using test::MemoryDisk;

// Sizes here count 512-byte sectors, so 2048 sectors make one MiB and GIB is 2,097,152 sectors.
constexpr std::uint32_t MiB = 2048;
constexpr std::uint32_t GiB = 1024 * MiB;

// Keeps every position the format or verify reports, in order; the optional on_position hook runs
// after the position is stored, so a test can react to a report mid-run, for example by setting
// the cancel flag.
class RecordingProgress final : public CProgress {
 public:
  std::vector<int> positions;
  std::function<void(int)> on_position;

 protected:
  void position_changed(int position) override {
    positions.push_back(position);
    if (on_position) on_position(position);
  }
};

// type picks the formatter class through make_file_system; sectors is the card size in 512-byte
// sectors.
struct Card {
  int type;
  std::uint32_t sectors;
};

// Used in SCOPED_TRACE so that a failure names the card that caused it.
std::string describe(const Card& c) { return "type " + std::to_string(c.type) + ", " + std::to_string(c.sectors); }

// One card of every formatter class, each at a size it is meant for.
const Card kEveryClass[] = {{4, 16 * MiB}, {4, 1 * GiB}, {2, 64 * MiB}, {3, 24 * MiB}, {8, 64 * MiB},
                            {5, 1 * GiB},  {1, 4 * GiB}, {6, 64 * GiB}, {7, 1 * GiB}, {7, 20 * GiB}};

using platform::FixedClock;

// Each card is formatted and then verified against the same object; the reports must never go
// down, must end at 100 and must include each of 90, 92, 94, 96 and 98.
TEST(Format, EveryClassVerifiesAndEndsAtFullProgress) {
  for (const Card& c : kEveryClass) {
    SCOPED_TRACE(describe(c));
    const auto fs = make_file_system(c.type, c.sectors, 0x1234ABCD, "CARD");
    MemoryDisk disk(c.sectors);
    disk.fill(0xA5, 8192);  // a used card: the structures must overwrite old data
    RecordingProgress progress;
    fs->format(disk, progress, nullptr);
    ASSERT_FALSE(progress.positions.empty());
    EXPECT_TRUE(std::is_sorted(progress.positions.begin(), progress.positions.end()));
    EXPECT_EQ(progress.positions.back(), 100);
    for (int step : {90, 92, 94, 96, 98})
      EXPECT_NE(std::find(progress.positions.begin(), progress.positions.end(), step), progress.positions.end()) << step;
    // Sector 0 must hold exactly the image the object reports as its master boot record.
    EXPECT_EQ(disk.sector(0), fs->master_boot_record());
    EXPECT_NO_THROW(fs->verify(disk, progress, nullptr));
  }
}

TEST(Format, LabelEntryHoldsTheLabelAndTheLocalTime) {
  // The fixed clock's seconds are 26; FAT times store seconds halved, so the time word below
  // expects 13 in its low bits.
  const FixedClock clock({2026, 3, 14, 15, 9, 26, 0, 0});
  const auto fs = make_file_system(4, 64 * MiB, 1, "HELLO");
  fs->set_clock(clock);
  MemoryDisk disk(64 * MiB);
  CDummyProgress progress;
  fs->format(disk, progress, nullptr);
  const CHS_Param& p = fs->param();
  // For the FAT16 set of type 4 the root directory follows the reserved sectors and both FAT
  // copies.
  const auto root = disk.sector(p.partition_start + p.reserved_sectors + 2 * p.sectors_per_fat);
  EXPECT_EQ(std::string(root.begin(), root.begin() + 11), "HELLO      ");
  EXPECT_EQ(root[11], 0x08);
  // Hours in bits 11-15, minutes in bits 5-10, seconds divided by two in bits 0-4: (15 << 11) | (9
  // << 5) | 13.
  EXPECT_EQ(root[22] | root[23] << 8, (15 << 11) | (9 << 5) | 13);
  // Year counted from 1980 (2026 gives 46) in bits 9-15, month in bits 5-8, day in bits 0-4.
  EXPECT_EQ(root[24] | root[25] << 8, ((2026 - 1980) << 9) | (3 << 5) | 14);
  EXPECT_EQ(root[32], 0) << "nothing follows the label entry";
}

TEST(Format, ExFatRootHoldsLabelBitmapAndUpcaseEntries) {
  CSdExFatFileSystem fs(64 * GiB, 1, "HELLO");
  MemoryDisk disk(64 * GiB);
  CDummyProgress progress;
  fs.format(disk, progress, nullptr);
  const std::uint32_t heap = fs.param().partition_start + fs.layout().cluster_heap_offset;
  const std::uint32_t sc = fs.param().sectors_per_cluster;
  // The heap begins at cluster 2, so cluster 4 lies two clusters in; the checks below take the
  // bitmap to be at cluster 2 and this root at cluster 4.
  const auto root = disk.sector(heap + 2 * sc);  // cluster 4
  EXPECT_EQ(root[0], 0x83);
  // Byte 1 of the label entry is the character count; the UTF-16 characters start at byte 2, so
  // the fifth one, 'O', is at byte 10.
  EXPECT_EQ(root[1], 5);
  EXPECT_EQ(root[2], 'H');
  EXPECT_EQ(root[10], 'O');
  EXPECT_EQ(root[32], 0x81);
  EXPECT_EQ(root[64], 0x82);
  // Bytes 4 to 7 of the up-case entry hold the table checksum, stored little-endian.
  EXPECT_EQ((root[68] | root[69] << 8 | root[70] << 16 | static_cast<std::uint32_t>(root[71]) << 24), 0xE619D30Du);
  EXPECT_EQ(disk.sector(heap)[0], 0x07) << "bitmap: clusters 2, 3 and 4 in use";
  const auto fat = disk.sector(fs.param().partition_start + fs.layout().fat_offset);
  const std::vector<std::uint8_t> first_entries(fat.begin(), fat.begin() + 20);
  // Entries 0 and 1 (media byte F8 and a reserved entry), then clusters 2, 3 and 4 each marked as
  // the end of a one-cluster chain: five 4-byte entries.
  EXPECT_EQ(first_entries, (std::vector<std::uint8_t>{0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  const auto boot = disk.sector(fs.param().partition_start);
  // The backup boot region starts 12 sectors after the main one.
  EXPECT_EQ(disk.sector(fs.param().partition_start + 12), boot) << "backup boot region";
}

TEST(Verify, ToleratesALabelWrittenAtAnotherTime) {
  const auto fs = make_file_system(5, 1 * GiB, 1, "HELLO");
  MemoryDisk disk(1 * GiB);
  CDummyProgress progress;
  // Format and verify run under different clocks, so the label's time stamp is the only difference
  // verify has to accept.
  const FixedClock clock({2025, 1, 2, 3, 4, 6, 0, 0});
  fs->set_clock(clock);
  fs->format(disk, progress, nullptr);
  const FixedClock later({2026, 7, 8, 9, 10, 12, 0, 0});
  fs->set_clock(later);
  EXPECT_NO_THROW(fs->verify(disk, progress, nullptr));
}

TEST(Verify, ReportsTheFirstCorruptedSector) {
  struct Case {
    Card card;
    const char* what;
    std::uint32_t (*sector)(const CFileSystem&);
  };
  // Each case flips bit 0x40 of byte 100 in one sector; verify must stop at that sector and report
  // both 512-byte copies.
  const Case cases[] = {
      {{4, 1 * GiB}, "master boot record", [](const CFileSystem&) { return 0u; }},
      {{4, 1 * GiB}, "gap before the partition", [](const CFileSystem&) { return 7u; }},
      {{4, 1 * GiB}, "second FAT", [](const CFileSystem& f) {
         return f.param().partition_start + f.param().reserved_sectors + f.param().sectors_per_fat;
       }},
      {{5, 1 * GiB}, "FSInfo backup", [](const CFileSystem& f) { return f.param().partition_start + 7; }},
      {{6, 64 * GiB}, "exFAT checksum sector", [](const CFileSystem& f) { return f.param().partition_start + 11; }},
      {{7, 1 * GiB}, "up-case table", [](const CFileSystem& f) {
         const auto& x = dynamic_cast<const CExFatFileSystem&>(f);
         // Cluster 3 starts one cluster past the heap start; the flipped sector is the fourth in
         // it.
         return f.param().partition_start + x.layout().cluster_heap_offset + f.param().sectors_per_cluster + 3;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto fs = make_file_system(c.card.type, c.card.sectors, 1, "HELLO");
    MemoryDisk disk(c.card.sectors);
    CDummyProgress progress;
    fs->format(disk, progress, nullptr);
    const std::uint32_t bad = c.sector(*fs);
    auto sector = disk.sector(bad);
    sector[100] ^= 0x40;
    disk.set_sector(bad, sector);
    try {
      fs->verify(disk, progress, nullptr);
      ADD_FAILURE() << "corruption not found";
    } catch (const CMemCmpError& e) {
      // The code does not fit in a positive int, so it is compared after a cast.
      EXPECT_EQ(e.code(), static_cast<int>(0x80000001u));
      EXPECT_EQ(e.message(), L"[Error] : Invalid file system.");
      EXPECT_EQ(e.sector(), bad);
      ASSERT_EQ(e.expected().size(), 512u);
      ASSERT_EQ(e.actual().size(), 512u);
      EXPECT_EQ(e.expected()[100] ^ e.actual()[100], 0x40);
    }
  }
}

TEST(Format, CancelFlagStopsFormatAndVerify) {
  // In the verify pass the card is first formatted with the flag still clear, so only verify can
  // be cancelled.
  for (bool during_verify : {false, true}) {
    SCOPED_TRACE(during_verify ? "verify" : "format");
    const auto fs = make_file_system(5, 4 * GiB, 1, "");
    MemoryDisk disk(4 * GiB);
    std::uint8_t cancel = 0;
    RecordingProgress progress;
    if (during_verify) fs->format(disk, progress, &cancel);
    progress.positions.clear();
    // The hook raises the flag at the first report of 10 or more, well before the final steps from
    // 90 on.
    progress.on_position = [&](int position) {
      if (position >= 10) cancel = 1;
    };
    // Counted after the preparing format, so the verify pass compares only its own writes.
    const int writes_before = disk.writes;
    try {
      if (during_verify)
        fs->verify(disk, progress, &cancel);
      else
        fs->format(disk, progress, &cancel);
      ADD_FAILURE() << "not cancelled";
    } catch (const CError& e) {
      EXPECT_EQ(e.code(), 0x9000000);
      EXPECT_EQ(e.message(), L"[Error] : User break.");
    }
    EXPECT_LT(progress.positions.back(), 90) << "stopped during the clearing pass";
    if (during_verify) {
      EXPECT_EQ(disk.writes, writes_before) << "verify writes nothing";
    } else {
      // The check expects the signature byte of sector 0 to be written only near the end of a
      // format, so it is still 0 after the cancel.
      EXPECT_EQ(disk.sector(0)[510], 0) << "no boot record after a cancel";
    }
  }
}

TEST(Format, DiskErrorsPassThroughUnchanged) {
  const auto fs = make_file_system(4, 64 * MiB, 1, "");
  MemoryDisk disk(64 * MiB);
  // The hook throws once two writes have been counted; format must let this exact code and message
  // through.
  disk.before_write = [&disk](std::uint32_t, std::uint32_t) {
    if (disk.writes == 2) throw CError(-1, L"[Error] : Cannot write 1 sectors at address = 0x000000c0.");
  };
  CDummyProgress progress;
  try {
    fs->format(disk, progress, nullptr);
    ADD_FAILURE() << "error swallowed";
  } catch (const CError& e) {
    EXPECT_EQ(e.code(), -1);
    EXPECT_EQ(e.message(), L"[Error] : Cannot write 1 sectors at address = 0x000000c0.");
  }
}

TEST(Format, RefusesUnsuitableSizesBeforeWriting) {
  // The size is refused by a check that runs before any sector is written, so the write count
  // stays 0.
  const auto fs = make_file_system(2, 8 * GiB, 1, "");  // FAT16 cannot address 8 GiB
  MemoryDisk disk(8 * GiB);
  CDummyProgress progress;
  EXPECT_THROW(fs->format(disk, progress, nullptr), CError);
  EXPECT_EQ(disk.writes, 0);
}

// A back end that answers false, as the card SDK's back ends may.
struct RefusingDisk final : CStorageCmd {
  bool ok = true;
  bool read_sectors(std::uint32_t, std::uint32_t, std::uint8_t*) override { return ok; }
  bool write_sectors(std::uint32_t, std::uint32_t, const std::uint8_t*) override { return ok; }
};

// Inside the library every failure is a CError, which the exports turn into
// the slot's code and message; an area too small for the boot program is one.
TEST(Format, BootCodeAreaTooSmallIsALibraryError) {
  std::vector<std::uint8_t> area(64, 0xAA);
  // The 64-byte area is too small; the throw must come before any byte is changed, while 420 bytes
  // are enough.
  EXPECT_THROW(fill_boot_code(area, 0x5A), CError);
  EXPECT_EQ(area, std::vector<std::uint8_t>(64, 0xAA)) << "nothing written";
  std::vector<std::uint8_t> roomy(420, 0xAA);
  EXPECT_NO_THROW(fill_boot_code(roomy, 0x5A));
}

TEST(StorageCmd, TurnsAFailedTransferIntoTheBackEndError) {
  RefusingDisk disk;
  disk.ok = false;
  std::uint8_t buffer[512];
  try {
    // A false return from the back end becomes a CError whose message gives the count and the
    // address as eight hex digits: 0x1234 shows as 0x00001234.
    read_sectors_or_throw(disk, 0x1234, 1, buffer);
    ADD_FAILURE();
  } catch (const CError& e) {
    EXPECT_EQ(e.message(), L"[Error] : Cannot read 1 sectors at address = 0x00001234.");
  }
  disk.ok = true;
  EXPECT_NO_THROW(write_sectors_or_throw(disk, 0, 1, buffer));
}

}  // namespace
}  // namespace plessa
