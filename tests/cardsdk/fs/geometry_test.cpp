// Geometry of every parameter set: the factory's choice, the figures the
// rules give for known sizes, and the invariants that must hold at every size.

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "cardsdk/base/error.h"
#include "cardsdk/fs/exfat_file_system.h"
#include "cardsdk/fs/exfat_upcase_table.h"
#include "cardsdk/fs/fat_file_system.h"
#include "cardsdk/fs/file_system_factory.h"

namespace plessa {
namespace {

constexpr std::uint32_t MiB = 2048;  // sectors
constexpr std::uint32_t GiB = 1024 * MiB;

std::unique_ptr<CFileSystem> make(int type, std::uint32_t n, std::string_view label = "") {
  return make_file_system(type, n, 0x1234ABCD, label);
}

bool formattable(const CFileSystem& fs) {
  try {
    fs.check_formattable();
    return true;
  } catch (const CError&) {
    return false;
  }
}

TEST(FileSystemFactory, ChoosesTheFormatterByTypeAndSize) {
  struct Case {
    int type;
    std::uint32_t sectors;
    const char* expected;
  };
  const Case cases[] = {
      {0, 4194303, "CFatFileSystem<SD_FAT_CHS>"},       {0, 4194304, "CFat32FileSystem<SD_FAT32_CHS>"},
      {0, 67108863, "CFat32FileSystem<SD_FAT32_CHS>"},  {0, 67108864, "CSdExFatFileSystem"},
      {1, 4194303, "CFatFileSystem<WND_FAT_CHS>"},      {1, 4194304, "CFat32FileSystem<WND_FAT32_CHS>"},
      {1, 67108864, "CSdExFatFileSystem"},              {2, 67108864, "CFatFileSystem<WND_FAT_CHS>"},
      {3, 32 * MiB, "CFatFileSystem<WND_FAT32_CHS>"},   {4, 67108864, "CFatFileSystem<SD_FAT_CHS>"},
      {5, 64 * MiB, "CFat32FileSystem<SD_FAT32_CHS>"},  {6, 64 * MiB, "CSdExFatFileSystem"},
      {7, 64 * MiB, "CWndExFatFileSystem"},             {8, 64 * MiB, "CFatFileSystem<SD_CPRM_CHS>"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(make(c.type, c.sectors)->class_name(), c.expected) << "type " << c.type << ", " << c.sectors;
}

TEST(FileSystemFactory, RejectsUnknownTypes) {
  for (int type : {-1, 9, 100}) {
    try {
      make(type, 64 * MiB);
      ADD_FAILURE() << "type " << type << " accepted";
    } catch (const CError& e) {
      EXPECT_EQ(e.code(), -1);
      EXPECT_EQ(e.message(), L"Incorrect File System Type");
    }
  }
}

TEST(FileSystemGeometry, OneGibSdCardFollowsTheSdTables) {
  const auto fs = make(0, 2097152);
  const CHS_Param& p = fs->param();
  EXPECT_EQ(p.sectors_per_cluster, 32u);
  EXPECT_EQ(p.boundary_unit, 128u);
  EXPECT_EQ(p.sectors_per_track, 63u);
  EXPECT_EQ(p.heads, 64u);
  EXPECT_EQ(p.fat_bits, 16u);
  // The search settles on a FAT of 256 sectors and a partition at 223, so
  // that the data area starts at 768, a multiple of the boundary unit.
  EXPECT_EQ(p.sectors_per_fat, 256u);
  EXPECT_EQ(p.partition_start, 223u);
  EXPECT_EQ(fs->data_size(), 2097152u - 768u);
}

TEST(FileSystemGeometry, SdFat32SearchAtTwoGib) {
  const auto fs = make(0, 4194304);
  const CHS_Param& p = fs->param();
  EXPECT_EQ(p.partition_start, 128u);
  EXPECT_EQ(p.reserved_sectors, 128u);
  EXPECT_EQ(p.sectors_per_fat, 512u);
  EXPECT_EQ(p.sectors_per_cluster, 64u);
  EXPECT_EQ(fs->data_size(), 4194304u - 128 - 128 - 1024);
}

// The cluster size (and for some sets the reserved area) that the rules
// give at sizes on both sides of the table limits.
TEST(FileSystemGeometry, ClusterSizesFollowTheRuleTables) {
  struct Case {
    int type;
    std::uint32_t sectors;
    std::uint32_t cluster;
    std::uint32_t reserved;  // 0: not checked
  };
  const Case cases[] = {
      {4, 8 * MiB, 16, 1},          {4, 9 * MiB, 32, 1},           {4, 1024 * MiB, 32, 1},
      {4, 1025 * MiB, 64, 1},       {8, 511, 1, 1},                {8, 2047, 2, 1},
      {8, 8191, 8, 1},              {8, 0x1FFFFF, 32, 1},          {8, 0x200000, 64, 1},
      {5, 32 * MiB, 1, 0},          {5, 33 * MiB, 2, 0},           {5, 129 * MiB, 4, 0},
      {5, 257 * MiB, 8, 0},         {5, 513 * MiB, 16, 0},         {5, 2047 * MiB, 16, 0},
      {5, 2048 * MiB, 64, 0},       {2, 0x10000, 1, 4},            {2, 0x10001, 2, 2},
      {2, 0x40000, 4, 6},           {2, 0x80000, 8, 4},            {2, 0x100000, 16, 6},
      {2, 0x200000, 32, 6},         {2, 0x200001, 64, 8},          {1, 0x400000, 8, 38},
      {1, 0x800001, 8, 34},         {1, 0x1000001, 16, 34},        {1, 0x2000001, 32, 388},
      {1, 0x3FFFFFF, 32, 388},      {6, 0x3FFFFFF, 64, 0},         {6, 0x4000000, 256, 0},
      {6, 0xFFFFFFF, 256, 0},       {6, 0x10000000, 512, 0},       {6, 0x40000000, 1024, 0},
      {7, 0x40000000, 1024, 0},
  };
  for (const auto& c : cases) {
    const auto fs = make(c.type, c.sectors);
    EXPECT_EQ(fs->param().sectors_per_cluster, c.cluster) << "type " << c.type << ", " << c.sectors;
    if (c.reserved) {
      EXPECT_EQ(fs->param().reserved_sectors, c.reserved) << "type " << c.type << ", " << c.sectors;
    }
  }
  const CFat32FileSystem<WND_FAT32_CHS> small(0x82000, 1, "");
  EXPECT_EQ(small.param().sectors_per_cluster, 1u);
  EXPECT_EQ(small.param().reserved_sectors, 36u);
}

TEST(FileSystemGeometry, ExFatPlacesTheFatByStyle) {
  const std::uint32_t n = 64 * GiB;  // 2^27 sectors
  const CSdExFatFileSystem sd(n, 1, "");
  EXPECT_EQ(sd.param().partition_start, 32768u);
  EXPECT_EQ(sd.layout().fat_offset, 16384u);
  EXPECT_EQ(sd.layout().fat_length, 16384u);
  EXPECT_EQ(sd.layout().cluster_heap_offset, 32768u);
  EXPECT_EQ(sd.cluster_count(), (n - 32768u - 32768u) / 256);
  EXPECT_EQ(sd.data_size(), sd.cluster_count() * 256);

  const CWndExFatFileSystem wnd(n, 1, "");
  EXPECT_EQ(wnd.layout().fat_offset, 128u);
  EXPECT_EQ(wnd.layout().fat_length, 16384u);  // 2^(27 - 20) x 128
  EXPECT_EQ(wnd.layout().cluster_heap_offset, 16512u);
  // One sector more than a power of two rounds the logarithm up.
  EXPECT_EQ(CWndExFatFileSystem(n + 1, 1, "").layout().fat_length, 32768u);
}

// Across the whole range of card sizes: each set either refuses to format
// (sizes it is not meant for) or yields a layout whose data area starts on a
// boundary unit (SD rules) and that is formattable where the set is meant to
// be used.
TEST(FileSystemGeometry, InvariantsFromMegabytesToHundredsOfGigabytes) {
  const std::uint32_t sizes[] = {8 * MiB,   15 * MiB,   31 * MiB,  64 * MiB,   100 * MiB, 128 * MiB, 250 * MiB,
                                 512 * MiB, 1000 * MiB, 1 * GiB,   1900 * MiB, 4194303,   4 * GiB,   7580 * MiB,
                                 8 * GiB,   15193 * MiB, 16 * GiB, 30436 * MiB, 0x3FFFFFF, 32 * GiB, 64 * GiB,
                                 128 * GiB, 200 * GiB,  0xFFFFFFFF / 16 * 8 /* ~256 GiB */};
  for (int type = 0; type <= 8; ++type) {
    for (std::uint32_t n : sizes) {
      SCOPED_TRACE("type " + std::to_string(type) + ", " + std::to_string(n) + " sectors");
      const auto fs = make(type, n);
      const CHS_Param& p = fs->param();
      EXPECT_EQ(p.total_sectors, n);
      EXPECT_LT(p.partition_start, n);
      EXPECT_EQ(fs->master_boot_record()[510], 0x55);
      const bool fat16_family = type == 2 || type == 3 || type == 4 || type == 8;
      // The protected-area rules give the largest FAT16 cards one cluster too
      // many (see RefusesLayoutsReadersWouldMisread).
      const std::uint32_t largest_fat16 = type == 3 ? 32 * MiB : type == 8 ? 1900 * MiB : 4194303u;
      // SD FAT32 rules on cards up to 64 MiB give fewer clusters than
      // readers take for FAT32.
      const bool small_fat32 = type == 5 && n <= 64 * MiB;
      const bool meant_for_size =
          fat16_family ? n <= largest_fat16 : !(type == 6 && n > 16 * GiB && n < 32 * GiB) && !small_fat32;
      EXPECT_EQ(formattable(*fs), meant_for_size);
      if (!formattable(*fs)) continue;
      EXPECT_GT(fs->data_size(), 0u);
      EXPECT_LT(fs->data_size(), n);
      const std::string name = fs->class_name();
      std::uint32_t data_start = 0;
      if (const auto* exfat = dynamic_cast<const CSdExFatFileSystem*>(fs.get())) {
        data_start = p.partition_start + exfat->layout().cluster_heap_offset;
      } else if (name == "CFatFileSystem<SD_FAT_CHS>" || name == "CFatFileSystem<SD_CPRM_CHS>") {
        data_start = p.partition_start + 1 + 2 * p.sectors_per_fat + 32;
      } else if (name == "CFat32FileSystem<SD_FAT32_CHS>") {
        data_start = p.partition_start + p.reserved_sectors + 2 * p.sectors_per_fat;
      } else {
        continue;  // desktop rules do not align the data area
      }
      EXPECT_EQ(data_start % p.boundary_unit, 0u);
    }
  }
}

// Sizes where a rule table yields a layout that readers would take for a
// different FAT kind or where the FAT lacks entries: the geometry is still
// reported, but format refuses to write such a volume.
TEST(FileSystemGeometry, RefusesLayoutsReadersWouldMisread) {
  struct Case {
    int type;
    std::uint32_t sectors;
  };
  const Case cases[] = {
      {0, 130720},    // FAT16 entries, but fewer than 4085 clusters: read as FAT12
      {0, 2098000},   // just above 1 GiB with 16 KiB clusters: too many for FAT16
      {2, 8 * GiB},   // FAT16 cannot address the card
      {3, 64 * MiB},  // FAT16 boot sector with a cluster count only FAT32 can hold
      {6, 24 * GiB},  // FAT shorter than the cluster count
      {7, 2048},      // no room for the FAT
      {8, 4194303},   // 32 KiB clusters, one more than FAT16 can count
      {5, 4194304},   // FAT32 boot sector, 65,516 clusters: read as FAT16
      {0, 4194304},   // the same by the size rule of type 0
      {0, 4200000},   // still inside that band
      {5, 64 * MiB},  // 2-sector clusters, fewer than 65,525 of them
  };
  for (const auto& c : cases) {
    const auto fs = make(c.type, c.sectors);
    try {
      fs->check_formattable();
      ADD_FAILURE() << "type " << c.type << ", " << c.sectors << " accepted";
    } catch (const CError& e) {
      EXPECT_EQ(e.code(), -1);
    }
  }
}

// Cards too small for any volume: every set computes something without
// overflowing, and format refuses what cannot hold a volume.
TEST(FileSystemGeometry, TinyCardsAreComputedAndRefusedSafely) {
  for (int type = 0; type <= 8; ++type) {
    for (std::uint32_t n = 0; n <= 4200; n += (n < 64 ? 1 : 7)) {
      const auto fs = make(type, n);
      EXPECT_LE(fs->param().partition_start, n);
      if (formattable(*fs)) {
        EXPECT_GT(fs->data_size(), 0u) << "type " << type << ", " << n;
        EXPECT_LT(fs->data_size(), n) << "type " << type << ", " << n;
      }
    }
  }
}

TEST(FileSystemLabel, IsPaddedOrCutToElevenCharacters) {
  EXPECT_EQ(make(0, 64 * MiB, "HELLO")->label(), "HELLO      ");
  EXPECT_EQ(make(0, 64 * MiB, "ABCDEFGHIJKLMN")->label(), "ABCDEFGHIJK");
  EXPECT_EQ(make(0, 64 * MiB, "")->label(), "");
}

TEST(MasterBootRecord, PartitionEntry) {
  struct Case {
    int type;
    std::uint32_t sectors;
    std::uint8_t partition_type;
  };
  const Case cases[] = {{4, 8 * MiB, 0x01},  {4, 16 * MiB, 0x04},  {4, 1 * GiB, 0x06},
                        {5, 1 * GiB, 0x0B},  {5, 32 * GiB, 0x0C},  {6, 32 * GiB, 0x07}};
  for (const auto& c : cases) {
    const auto fs = make(c.type, c.sectors);
    const auto& mbr = fs->master_boot_record();
    EXPECT_EQ(mbr[450], c.partition_type) << "type " << c.type << ", " << c.sectors;
    const std::uint32_t lba = mbr[454] | mbr[455] << 8 | mbr[456] << 16 | static_cast<std::uint32_t>(mbr[457]) << 24;
    const std::uint32_t count = mbr[458] | mbr[459] << 8 | mbr[460] << 16 | static_cast<std::uint32_t>(mbr[461]) << 24;
    EXPECT_EQ(lba, fs->param().partition_start);
    EXPECT_EQ(lba + count, c.sectors);
    for (int i = 462; i < 510; ++i) ASSERT_EQ(mbr[i], 0) << "entries 2-4 are empty";
    for (int i = 0; i < 446; ++i) ASSERT_EQ(mbr[i], 0) << "the code area is empty";
  }
}

TEST(MasterBootRecord, ChsAddresses) {
  // 1 GiB SD card: 64 heads, 63 sectors per track, partition 223..2097151.
  const auto small_card = make(0, 1 * GiB);
  const auto& small = small_card->master_boot_record();
  EXPECT_EQ(small[446], 0);
  EXPECT_EQ((std::array{small[447], small[448], small[449]}), (std::array<std::uint8_t, 3>{3, 35, 0}));
  // Cylinder 520 = 0x208: its top bits go into the sector byte.
  EXPECT_EQ((std::array{small[451], small[452], small[453]}), (std::array<std::uint8_t, 3>{8, 0x88, 0x08}));
  // Past 1024 x 255 x 63 sectors the end holds the largest encodable address.
  const auto large_card = make(5, 32 * GiB);
  const auto& large = large_card->master_boot_record();
  EXPECT_EQ((std::array{large[447], large[448], large[449]}), (std::array<std::uint8_t, 3>{130, 3, 0}));
  EXPECT_EQ((std::array{large[451], large[452], large[453]}), (std::array<std::uint8_t, 3>{254, 0xFF, 0xFF}));
}

TEST(BootSector, StyleFollowsTheParameterSetName) {
  struct Case {
    int type;
    std::uint32_t sectors;
    std::uint8_t jump;
    const char* oem;
    std::uint8_t drive;
    std::size_t drive_at;
    std::size_t code_at;
    bool has_code;
    const char* fs_type;
  };
  const Case cases[] = {
      {4, 64 * MiB, 0x00, "        ", 0x80, 36, 62, false, "FAT16   "},
      {4, 8 * MiB, 0x00, "        ", 0x80, 36, 62, false, "FAT12   "},
      {2, 64 * MiB, 0x3C, "MSDOS5.0", 0x00, 36, 62, true, "FAT16   "},
      {3, 16 * MiB, 0x00, "        ", 0x80, 36, 62, false, "FAT16   "},
      {5, 1 * GiB, 0x00, "        ", 0x80, 64, 90, false, "FAT32   "},
      {1, 4 * GiB, 0x58, "MSDOS5.0", 0x00, 64, 90, true, "FAT32   "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + ", " + std::to_string(c.sectors));
    const auto fs = make(c.type, c.sectors);
    const VolumeImage image = fs->volume_image({});
    const auto& boot = image.steps.at(1).writes.at(0).data;
    EXPECT_EQ(boot[0], 0xEB);
    EXPECT_EQ(boot[1], c.jump);
    EXPECT_EQ(boot[2], 0x90);
    EXPECT_EQ(std::string(boot.begin() + 3, boot.begin() + 11), c.oem);
    EXPECT_EQ(boot[c.drive_at], c.drive);
    EXPECT_EQ(boot[c.drive_at + 2], 0x29);
    EXPECT_EQ(std::string(boot.begin() + c.drive_at + 7, boot.begin() + c.drive_at + 18), "NO NAME    ");
    EXPECT_EQ(std::string(boot.begin() + c.drive_at + 18, boot.begin() + c.drive_at + 26), c.fs_type);
    const bool any_code = std::any_of(boot.begin() + c.code_at, boot.begin() + 510, [](auto b) { return b != 0; });
    EXPECT_EQ(any_code, c.has_code);
    EXPECT_EQ(boot[510], 0x55);
    EXPECT_EQ(boot[511], 0xAA);
  }
}

TEST(BootSector, TotalSectorsUseTheSixteenBitFieldOnlyBelow64K) {
  const CPartitionBootSector small(SD_FAT_CHS::compute(16 * MiB), 1, false);
  const CPartitionBootSector large(SD_FAT_CHS::compute(64 * MiB), 1, false);
  const auto total16 = [](const CBootSector& b) { return b.image()[19] | b.image()[20] << 8; };
  const auto total32 = [](const CBootSector& b) { return b.image()[32] | b.image()[33] << 8 | b.image()[34] << 16; };
  EXPECT_EQ(total16(small), static_cast<int>(SD_FAT_CHS::compute(16 * MiB).partition_sectors()));
  EXPECT_EQ(total32(small), 0);
  EXPECT_EQ(total16(large), 0);
  EXPECT_EQ(total32(large), static_cast<int>(SD_FAT_CHS::compute(64 * MiB).partition_sectors()));
  EXPECT_EQ(large.data_size(), CFatFileSystem<SD_FAT_CHS>(64 * MiB, 1, "").data_size());
}

TEST(BootSector, PrintsOneLineForEachField) {
  std::ostringstream out;
  CPartitionBootSector32(SD_FAT32_CHS::compute(4 * GiB), 0x1234ABCD, false).print(out);
  const std::string text = out.str();
  EXPECT_TRUE(text.starts_with("Jump command")) << text;
  EXPECT_NE(text.find("Volume ID               : 0x1234ABCD\n"), std::string::npos) << text;
  EXPECT_NE(text.find("File system type        : \"FAT32   \"\n"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("Signature word          : 0xAA55\n")) << text;
}

TEST(ExFatUpcaseTable, IsTheStandardTable) {
  std::vector<std::uint8_t> bytes;
  for (std::uint16_t unit : exfat_upcase_table()) {
    bytes.push_back(static_cast<std::uint8_t>(unit));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  EXPECT_EQ(bytes.size(), kExFatUpcaseTableBytes);
  EXPECT_EQ(exfat_table_checksum(bytes), 0xE619D30Du);
}

TEST(ExFatBootRegion, ChecksumSkipsTheVolatileFields) {
  const CSdExFatFileSystem fs(64 * GiB, 0xCAFEF00D, "");
  std::vector<std::uint8_t> region = fs.boot_region();
  const std::uint32_t stored = region[11 * 512] | region[11 * 512 + 1] << 8 | region[11 * 512 + 2] << 16 |
                               static_cast<std::uint32_t>(region[11 * 512 + 3]) << 24;
  EXPECT_EQ(exfat_boot_checksum(region), stored);
  for (std::size_t at = 11 * 512; at < 12 * 512; at += 4)
    ASSERT_TRUE(std::equal(region.begin() + at, region.begin() + at + 4, region.begin() + 11 * 512));
  region[106] ^= 0xFF;  // volume flags
  region[112] ^= 0xFF;  // percent in use
  EXPECT_EQ(exfat_boot_checksum(region), stored);
  region[100] ^= 0x01;  // volume serial number
  EXPECT_NE(exfat_boot_checksum(region), stored);
}

TEST(ExFatBootRegion, OemParametersByStyle) {
  const CSdExFatFileSystem sd(64 * GiB, 1, "");
  const auto sd_region = sd.boot_region();
  const std::uint8_t guid[16] = {0x46, 0x7E, 0x0C, 0x0A, 0x99, 0x33, 0x21, 0x40,
                                 0x90, 0xC8, 0xFA, 0x6D, 0x38, 0x9C, 0x4B, 0xA2};
  EXPECT_TRUE(std::equal(guid, guid + 16, sd_region.begin() + 9 * 512));
  const std::uint32_t erase_block = sd_region[9 * 512 + 16] | sd_region[9 * 512 + 17] << 8 |
                                    sd_region[9 * 512 + 18] << 16 |
                                    static_cast<std::uint32_t>(sd_region[9 * 512 + 19]) << 24;
  EXPECT_EQ(erase_block, 32768u * 256);
  EXPECT_TRUE(std::all_of(sd_region.begin() + 9 * 512 + 20, sd_region.begin() + 10 * 512, [](auto b) { return b == 0; }));
  EXPECT_TRUE(std::all_of(sd_region.begin() + 120, sd_region.begin() + 510, [](auto b) { return b == 0; }));

  const auto wnd_region = CWndExFatFileSystem(64 * GiB, 1, "").boot_region();
  EXPECT_TRUE(std::all_of(wnd_region.begin() + 9 * 512, wnd_region.begin() + 10 * 512, [](auto b) { return b == 0; }));
  EXPECT_TRUE(std::any_of(wnd_region.begin() + 120, wnd_region.begin() + 510, [](auto b) { return b != 0; }));
  for (const auto* region : {&sd_region, &wnd_region}) {
    EXPECT_EQ((std::array{(*region)[0], (*region)[1], (*region)[2]}), (std::array<std::uint8_t, 3>{0xEB, 0x76, 0x90}));
    EXPECT_EQ(std::string(region->begin() + 3, region->begin() + 11), "EXFAT   ");
    for (int s = 1; s <= 8; ++s) EXPECT_EQ((*region)[s * 512 + 510], 0x55) << s;
  }
}

}  // namespace
}  // namespace plessa
