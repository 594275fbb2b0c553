#pragma once
// The geometry of a card volume and the parameter sets that compute it from
// the card size. Each parameter set is a type so the formatter templates can
// be instantiated on it (CFatFileSystem<SD_FAT_CHS> ...).

#include <cstdint>

namespace plessa {

struct CHS_Param {
  std::uint32_t sectors_per_track = 0;
  std::uint32_t heads = 0;
  std::uint32_t sectors_per_cluster = 0;
  std::uint32_t boundary_unit = 0;     // sectors
  std::uint32_t sectors_per_fat = 0;
  std::uint32_t partition_start = 0;   // hidden sectors
  std::uint32_t reserved_sectors = 0;
  std::uint32_t fat_bits = 0;          // 12, 16 or 32
  std::uint32_t total_sectors = 0;     // the whole card

  std::uint32_t partition_sectors() const { return total_sectors - partition_start; }
};

// FAT12/16 after the SD Card Association's file system rules.
struct SD_FAT_CHS {
  static constexpr const char* name = "SD_FAT_CHS";
  static CHS_Param compute(std::uint32_t card_sectors);
};

// FAT12/16 for SD cards with a protected area: the same search on a table of
// raw sector counts.
struct SD_CPRM_CHS {
  static constexpr const char* name = "SD_CPRM_CHS";
  static CHS_Param compute(std::uint32_t card_sectors);
};

// FAT32 after the SD Card Association's file system rules.
struct SD_FAT32_CHS {
  static constexpr const char* name = "SD_FAT32_CHS";
  static CHS_Param compute(std::uint32_t card_sectors);
};

// FAT16 laid out the way a desktop operating system formats a disk.
struct WND_FAT_CHS {
  static constexpr const char* name = "WND_FAT_CHS";
  static CHS_Param compute(std::uint32_t card_sectors);
};

// FAT32 laid out the way a desktop operating system formats a disk.
struct WND_FAT32_CHS {
  static constexpr const char* name = "WND_FAT32_CHS";
  static CHS_Param compute(std::uint32_t card_sectors);
};

// exFAT (both styles share the cluster size and partition start; the FAT
// placement differs and is computed by the file system classes).
struct EXFAT_CHS {
  static constexpr const char* name = "EXFAT_CHS";
  static CHS_Param compute(std::uint32_t card_sectors);
};

// The root directory of FAT12/16: 512 entries of 32 bytes.
inline constexpr std::uint32_t kFat16RootEntries = 512;
inline constexpr std::uint32_t kFat16RootSectors = kFat16RootEntries * 32 / 512;

}  // namespace plessa
