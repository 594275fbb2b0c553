#include "cardsdk/fs/chs_param.h"

#include <algorithm>
#include <cstdint>

namespace plessa {
namespace {

using i64 = std::int64_t;

i64 ceil_div(i64 a, i64 b) { return a <= 0 ? 0 : (a + b - 1) / b; }

// Sectors of FAT needed for `clusters` data clusters plus the two reserved
// entries, with `bits` per entry.
i64 fat_sectors_for(i64 clusters, i64 bits) { return ceil_div((clusters + 2) * bits, 4096); }

// The FAT12/16 search shared by SD_FAT_CHS and SD_CPRM_CHS: it moves the
// partition start by whole boundary units until the FAT is exactly as large as
// the clusters that remain need, so that the data area starts on a boundary.
void search_sd_fat16_layout(CHS_Param& p) {
  const i64 n = p.total_sectors;
  const i64 sc = p.sectors_per_cluster;
  const i64 bu = p.boundary_unit;
  const i64 rsc = 1;
  const i64 bits = (n / sc > 4084) ? 16 : 12;
  const i64 root = kFat16RootSectors;

  i64 sf = ceil_div((n / sc) * bits, 4096);
  i64 nom = 0;
  for (;;) {
    nom = ((2 * sf + rsc + 31) / bu + 1) * bu - 2 * sf - rsc - root;
    if (nom != bu) nom += bu;
    auto needed = [&] { return fat_sectors_for((n - nom - 2 * sf - rsc - root) / sc, bits); };
    i64 sf_needed = needed();
    while (sf_needed > sf) {
      nom += bu;
      sf_needed = needed();
    }
    if (sf_needed == sf) break;
    // Each round that does not settle lowers the FAT size, so this ends.
    sf = sf_needed;
  }
  p.reserved_sectors = static_cast<std::uint32_t>(rsc);
  p.fat_bits = static_cast<std::uint32_t>(bits);
  p.sectors_per_fat = static_cast<std::uint32_t>(sf);
  p.partition_start = static_cast<std::uint32_t>(nom < n ? nom : n);
}

std::uint32_t sd_fat32_partition_start(std::uint32_t mib) { return mib > 2048 ? 8192 : 128; }

}  // namespace

CHS_Param SD_FAT_CHS::compute(std::uint32_t n) {
  CHS_Param p;
  p.total_sectors = n;
  const std::uint32_t m = n / 2048;
  p.sectors_per_track = m <= 2 ? 16 : m <= 256 ? 32 : 63;
  p.heads = m <= 16 ? 2 : m <= 32 ? 4 : m <= 128 ? 8 : m <= 504 ? 16 : m <= 1008 ? 32 : m <= 2016 ? 64 : 128;
  p.sectors_per_cluster = m <= 8 ? 16 : m <= 1024 ? 32 : 64;
  p.boundary_unit = m <= 8 ? 16 : m <= 64 ? 32 : m <= 256 ? 64 : 128;
  search_sd_fat16_layout(p);
  return p;
}

CHS_Param SD_CPRM_CHS::compute(std::uint32_t n) {
  CHS_Param p;
  p.total_sectors = n;
  p.sectors_per_track = n <= 160 ? 16 : n <= 10240 ? 32 : 63;
  p.heads = n <= 320 ? 2 : n <= 640 ? 4 : n <= 2560 ? 8 : n <= 10240 ? 16 : n <= 20480 ? 32 : n <= 40960 ? 64 : 128;
  p.sectors_per_cluster = n < 512 ? 1 : n < 2048 ? 2 : n <= 8191 ? 8 : n <= 0x1FFFFF ? 32 : 64;
  p.boundary_unit = p.sectors_per_cluster;
  search_sd_fat16_layout(p);
  return p;
}

CHS_Param SD_FAT32_CHS::compute(std::uint32_t n) {
  CHS_Param p;
  p.total_sectors = n;
  const std::uint32_t m = n / 2048;
  p.sectors_per_track = 63;
  p.heads = m <= 4032 ? 128 : 255;
  p.sectors_per_cluster = m >= 2048 ? 64 : m > 512 ? 16 : m > 256 ? 8 : m > 128 ? 4 : m > 32 ? 2 : 1;
  p.boundary_unit = sd_fat32_partition_start(m);
  p.partition_start = std::min(p.boundary_unit, n);  // a card smaller than that holds no volume
  p.fat_bits = 32;

  const i64 sc = p.sectors_per_cluster;
  const i64 bu = p.boundary_unit;
  i64 sf = ceil_div((static_cast<i64>(n) / sc) * 32, 4096);
  i64 rsc = 0;
  // The reserved area grows by boundary units and the FAT shrinks one sector
  // at a time until the FAT is exactly as large as the clusters need.
  for (; sf > 0; --sf) {
    rsc = ceil_div(2 * sf, bu) * bu - 2 * sf;
    if (rsc < 9) rsc += bu;
    auto needed = [&] { return fat_sectors_for((static_cast<i64>(n) - bu - 2 * sf - rsc) / sc, 32); };
    i64 c = needed();
    while (c > sf) {
      rsc += bu;
      c = needed();
    }
    if (c == sf) break;
  }
  p.sectors_per_fat = static_cast<std::uint32_t>(sf);
  p.reserved_sectors = static_cast<std::uint32_t>(rsc);
  return p;
}

CHS_Param WND_FAT_CHS::compute(std::uint32_t n) {
  CHS_Param p;
  p.total_sectors = n;
  p.partition_start = SD_FAT_CHS::compute(n).partition_start;
  p.heads = 255;
  p.sectors_per_track = 63;
  p.sectors_per_cluster = n <= 0x10000 ? 1 : n <= 0x20000 ? 2 : n <= 0x40000 ? 4 : n <= 0x80000 ? 8
              : n <= 0x100000 ? 16 : n <= 0x200000 ? 32 : 64;
  p.reserved_sectors = n <= 0x10000 ? 4 : n <= 0x20000 ? 2 : n <= 0x40000 ? 6 : n <= 0x80000 ? 4
             : n <= 0x100000 ? 6 : n <= 0x200000 ? 6 : 8;
  p.boundary_unit = p.sectors_per_cluster;
  p.sectors_per_fat = static_cast<std::uint32_t>(
    ceil_div(static_cast<i64>(n) - p.reserved_sectors - kFat16RootSectors, 256 * static_cast<i64>(p.sectors_per_cluster) + 2));
  p.fat_bits = 16;
  return p;
}

CHS_Param WND_FAT32_CHS::compute(std::uint32_t n) {
  CHS_Param p;
  p.total_sectors = n;
  p.partition_start = std::min(sd_fat32_partition_start(n / 2048), n);
  p.heads = 255;
  p.sectors_per_track = 63;
  p.sectors_per_cluster = n <= 0x82000 ? 1 : n <= 0x1000000 ? 8 : n <= 0x2000000 ? 16 : n <= 0x4000000 ? 32 : 64;
  p.reserved_sectors = n <= 0x82000 ? 36 : n <= 0x800000 ? 38 : n <= 0x1000000 ? 34 : n <= 0x2000000 ? 34
             : n <= 0x4000000 ? 388 : 36;
  p.boundary_unit = p.sectors_per_cluster;
  const i64 per_fat_sector = 128 * static_cast<i64>(p.sectors_per_cluster) + 1;
  i64 sf = 0;
  for (int round = 0; round < 2; ++round)
    sf = ceil_div(static_cast<i64>(n) - p.partition_start - p.reserved_sectors - sf, per_fat_sector);
  // The estimate above counts one FAT where the volume has two and can come
  // out a sector short of an entry for every cluster; a FAT that leaves the
  // last clusters without entries makes a corrupt volume, so it grows here.
  const i64 area = static_cast<i64>(n) - p.partition_start - p.reserved_sectors;
  while (sf * 128 < (area - 2 * sf) / p.sectors_per_cluster + 2) ++sf;
  p.sectors_per_fat = static_cast<std::uint32_t>(sf);
  p.fat_bits = 32;
  return p;
}

CHS_Param EXFAT_CHS::compute(std::uint32_t n) {
  CHS_Param p;
  p.total_sectors = n;
  p.heads = 255;
  p.sectors_per_track = 63;
  p.fat_bits = 32;
  p.reserved_sectors = 1;
  if (n <= 0x3FFFFFF) {
    p.boundary_unit = n <= 0x3FFFFF ? 1024 : 8192;
    p.sectors_per_cluster = 64;
  } else if (n <= 0xFFFFFFF) {
    p.boundary_unit = 32768;
    p.sectors_per_cluster = 256;
  } else if (n <= 0x3FFFFFFF) {
    p.boundary_unit = 65536;
    p.sectors_per_cluster = 512;
  } else {
    p.boundary_unit = 131072;
    p.sectors_per_cluster = 1024;
  }
  p.partition_start = p.boundary_unit < n ? p.boundary_unit : n;
  return p;
}

}  // namespace plessa
