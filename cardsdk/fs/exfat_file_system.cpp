/*
 * Builds the sectors of a freshly formatted exFAT volume. Both card styles take their geometry
 * from EXFAT_CHS. They differ in FAT placement (sd_layout or wnd_layout), the OEM parameter sector
 * and the boot code. The constructor counts heap clusters from that layout, and check_formattable
 * rejects sizes the layout cannot hold. volume_image then lists the writes in order: master boot
 * record, boot region and backup, first FAT sector, then the bitmap, up-case and root clusters.
 */
#include "cardsdk/fs/exfat_file_system.h"

#include <algorithm>
#include <array>
#include <bit>

#include "cardsdk/base/error.h"
#include "cardsdk/fs/boot_code.h"
#include "cardsdk/fs/exfat_upcase_table.h"
#include "cardsdk/fs/le_bytes.h"

namespace plessa {
namespace {

using namespace fs_bytes;

// The main boot sector, eight extended boot sectors, the OEM parameter sector, a zero sector and
// the checksum sector; the backup copy follows directly.
constexpr std::uint32_t kBootRegionSectors = 12;
constexpr std::uint32_t kFirstCluster = 2;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFF;
constexpr std::uint32_t kMaxClusters = 0xFFFFFFF5;

// Boot sector fields that the checksum skips.
constexpr std::size_t kVolumeFlagsAt = 106, kPercentInUseAt = 112;

// Directory entry types.
constexpr std::uint8_t kBitmapEntry = 0x81, kUpcaseEntry = 0x82, kLabelEntry = 0x83;

// The flash parameters GUID {0A0C7E46-3399-4021-90C8-FA6D389C4BA2} as stored.
constexpr std::array<std::uint8_t, 16> kFlashParametersGuid = {0x46, 0x7E, 0x0C, 0x0A, 0x99, 0x33, 0x21, 0x40,
                                                               0x90, 0xC8, 0xFA, 0x6D, 0x38, 0x9C, 0x4B, 0xA2};

// One step of the exFAT checksum: rotate right by one bit, then add the byte.
std::uint32_t rotate_add(std::uint32_t sum, std::uint8_t byte) { return std::rotr(sum, 1) + byte; }

[[noreturn]] void throw_unsuitable_size() {
  throw CError(error_code::generic, L"[Error] : The card size does not suit this file system type.");
}

CHS_Param exfat_param(std::uint32_t card_sectors) { return EXFAT_CHS::compute(card_sectors); }

// The FAT runs from half a boundary unit up to the heap, which starts on the boundary. A
// 1024-sector unit gives a FAT at 512, 512 sectors long, and the heap at 1024.
ExFatLayout sd_layout(const CHS_Param& p) {
  return {p.boundary_unit / 2, p.boundary_unit / 2, p.boundary_unit};
}

// FAT length 2^(ceil(log2 n) - 20) x 128 sectors; the heap follows the FAT
// (which starts at sector 128) on a 128-sector boundary.
ExFatLayout wnd_layout(const CHS_Param& p) {
  // This is the ceiling of log2 of the card size. A 2^25-sector card gives 25, a FAT of 128 << 5 =
  // 4096 sectors and a heap at (4096 + 255) & ~127 = 4224. Cards of one sector or none get a
  // zero-length FAT, which check_formattable rejects.
  const int log2_n = p.total_sectors <= 1 ? 0 : std::bit_width(p.total_sectors - 1);
  const std::uint32_t fat_length = log2_n >= 20 ? 128u << (log2_n - 20) : 128u >> (20 - log2_n);
  return {128, fat_length, (fat_length + 255) & ~std::uint32_t{127}};
}

std::vector<std::uint8_t> sectors(std::uint64_t count) {
  return std::vector<std::uint8_t>(static_cast<std::size_t>(count) * kSectorSize);
}

// Type at byte 0, first cluster at 20 and data length at 24, the exFAT allocation-entry layout.
void put_allocation_entry(std::span<std::uint8_t> entry, std::uint8_t type, std::uint32_t cluster,
                          std::uint64_t length) {
  entry[0] = type;
  put32(entry, 20, cluster);
  put64(entry, 24, length);
}

}  // namespace

std::uint32_t exfat_boot_checksum(std::span<const std::uint8_t> region) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < 11 * kSectorSize; ++i) {
    // The volume flags and percent-in-use bytes are skipped, so they can change without rewriting
    // the checksum sector.
    if (i == kVolumeFlagsAt || i == kVolumeFlagsAt + 1 || i == kPercentInUseAt) continue;
    sum = rotate_add(sum, region[i]);
  }
  return sum;
}

std::uint32_t exfat_table_checksum(std::span<const std::uint8_t> bytes) {
  std::uint32_t sum = 0;
  for (std::uint8_t b : bytes) sum = rotate_add(sum, b);
  return sum;
}

CExFatFileSystem::CExFatFileSystem(const CHS_Param& param, ExFatLayout layout, std::uint32_t volume_serial,
                                   std::string_view label)
    : CFileSystem(param, label), layout_(layout), volume_serial_(volume_serial) {
  const std::int64_t heap = std::int64_t{param.partition_sectors()} - layout_.cluster_heap_offset;
  // A heap offset at or past the partition end gives zero clusters, which check_formattable
  // rejects; sectors past the last whole cluster are not counted.
  cluster_count_ = heap <= 0 ? 0 : static_cast<std::uint32_t>(heap / param.sectors_per_cluster);
  build_master_boot_record(0x07, MbrEnd::from_last_partition_sector);
}

std::uint32_t CExFatFileSystem::data_size() const { return cluster_count_ * param().sectors_per_cluster; }

std::vector<std::pair<std::string, std::uint64_t>> CExFatFileSystem::geometry() const {
  auto g = common_geometry();
  g.insert(g.end(), {{"fat_offset", layout_.fat_offset},
                     {"fat_length", layout_.fat_length},
                     {"cluster_heap_offset", layout_.cluster_heap_offset},
                     {"cluster_count", cluster_count_},
                     {"boundary_unit", param().boundary_unit},
                     {"data_sectors", data_size()}});
  return g;
}

// The allocation bitmap takes one cluster whenever the parameter sets are
// used for the sizes they are meant for; on a card where it needs more, it
// takes consecutive clusters and the up-case table and root follow it.
std::uint32_t CExFatFileSystem::bitmap_clusters() const {
  // One bit per cluster, rounded up to whole clusters and at least one. 100000 clusters of 64
  // sectors need 12500 bytes, which fit in one 32768-byte cluster.
  const std::uint64_t bitmap_bytes = (std::uint64_t{cluster_count_} + 7) / 8;
  const std::uint64_t cluster_bytes = std::uint64_t{param().sectors_per_cluster} * kSectorSize;
  return static_cast<std::uint32_t>(std::max<std::uint64_t>(1, (bitmap_bytes + cluster_bytes - 1) / cluster_bytes));
}

void CExFatFileSystem::check_formattable() const {
  const auto& p = param();
  const std::uint32_t used_clusters = bitmap_clusters() + 2;
  if (p.partition_start == 0 || p.partition_start >= p.total_sectors) throw_unsuitable_size();
  // The FAT must lie past both copies of the boot region (24 sectors) and end before the cluster
  // heap.
  if (layout_.fat_offset < 2 * kBootRegionSectors || layout_.fat_length == 0 ||
      layout_.cluster_heap_offset < layout_.fat_offset + layout_.fat_length)
    throw_unsuitable_size();
  if (cluster_count_ < used_clusters || cluster_count_ > kMaxClusters) throw_unsuitable_size();
  // Each FAT sector holds 128 four-byte entries; there must be one for every cluster plus the two
  // reserved ones.
  if (std::uint64_t{layout_.fat_length} * (kSectorSize / 4) < std::uint64_t{cluster_count_} + 2) throw_unsuitable_size();
  // The chains of the system clusters are written in the first FAT sector.
  if (kFirstCluster + used_clusters > kSectorSize / 4) throw_unsuitable_size();
}

std::vector<std::uint8_t> CExFatFileSystem::boot_region() const {
  const auto& p = param();
  auto region = sectors(kBootRegionSectors);
  std::span<std::uint8_t> boot(region.data(), kSectorSize);
  // A short jump by 0x76 from offset 2 lands at 120, where the boot code area starts.
  boot[0] = 0xEB;
  boot[1] = 0x76;
  boot[2] = 0x90;
  put_text(boot, 3, "EXFAT   ");
  put64(boot, 64, p.partition_start);
  put64(boot, 72, p.partition_sectors());
  put32(boot, 80, layout_.fat_offset);
  put32(boot, 84, layout_.fat_length);
  put32(boot, 88, layout_.cluster_heap_offset);
  put32(boot, 92, cluster_count_);
  // Clusters from 2 hold the bitmap, then the up-case table, then the root; with a one-cluster
  // bitmap the root is cluster 4.
  put32(boot, 96, kFirstCluster + bitmap_clusters() + 1);  // root directory
  put32(boot, 100, volume_serial_);
  put16(boot, 104, 0x0100);  // revision 1.00
  boot[108] = 9;             // bytes per sector shift
  boot[109] = static_cast<std::uint8_t>(std::countr_zero(p.sectors_per_cluster));
  boot[110] = 1;     // FATs
  boot[111] = 0x80;  // drive select
  fill_boot_code(boot.subspan(kExFatBootCodeOffset, kExFatBootCodeSize));
  // Sectors 0 to 8 end in the 55 AA signature; sector 10 stays zero.
  for (std::uint32_t s = 0; s <= 8; ++s) {
    region[s * kSectorSize + 510] = 0x55;
    region[s * kSectorSize + 511] = 0xAA;
  }
  fill_oem_parameters(std::span(region).subspan(9 * kSectorSize, kSectorSize));
  // The checksum is taken once every other sector is filled, then repeated 128 times across sector
  // 11.
  const std::uint32_t sum = exfat_boot_checksum(region);
  for (std::uint32_t at = 11 * kSectorSize; at < 12 * kSectorSize; at += 4) put32(region, at, sum);
  return region;
}

VolumeImage CExFatFileSystem::volume_image(FatTimestamp) const {
  const auto& p = param();
  const std::uint32_t start = p.partition_start;
  const std::uint32_t sc = p.sectors_per_cluster;
  const std::uint32_t bitmap_count = bitmap_clusters();
  const std::uint32_t upcase_cluster = kFirstCluster + bitmap_count;
  const std::uint32_t root_cluster = upcase_cluster + 1;
  // Heap cluster 2 is the first; with start 8192, heap offset 1024 and 64 sectors per cluster,
  // cluster 4 lies at 9344.
  auto cluster_lba = [&](std::uint32_t c) { return start + layout_.cluster_heap_offset + (c - kFirstCluster) * sc; };

  VolumeImage image;
  image.cleared_sectors = start + layout_.cluster_heap_offset;
  image.steps.push_back({{{0, {master_boot_record().begin(), master_boot_record().end()}}}, 92});
  const auto region = boot_region();
  // The same region is written at the partition start and again 12 sectors later as the backup.
  image.steps.push_back({{{start, region}, {start + kBootRegionSectors, region}}, 94});

  auto fat = sectors(1);
  put32(fat, 0, 0xFFFFFFF8);
  put32(fat, 4, kEndOfChain);
  // Chains the bitmap clusters together and ends every chain. With a two-cluster bitmap, 2 points
  // to 3, and 3, up-case cluster 4 and root cluster 5 hold end markers.
  for (std::uint32_t c = kFirstCluster; c < root_cluster + 1; ++c) {
    const bool last_of_bitmap = c + 1 == upcase_cluster;
    put32(fat, c * 4, c < upcase_cluster && !last_of_bitmap ? c + 1 : kEndOfChain);
  }
  image.steps.push_back({{{start + layout_.fat_offset, std::move(fat)}}, 96});

  // The bitmap marks the system clusters as used; the bits past the cluster
  // count are zero.
  auto bitmap = sectors(std::uint64_t{bitmap_count} * sc);
  // Bit c stands for cluster c + 2, least significant bit first, so the bitmap, up-case and root
  // clusters are marked used.
  for (std::uint32_t c = 0; c < bitmap_count + 2; ++c) bitmap[c / 8] |= static_cast<std::uint8_t>(1u << (c % 8));

  auto upcase = sectors(sc);
  const auto table = exfat_upcase_table();
  for (std::size_t i = 0; i < table.size(); ++i) put16(upcase, 2 * i, table[i]);
  // The checksum covers only the table bytes, not the zero padding after them, and goes into the
  // up-case directory entry.
  const std::uint32_t upcase_sum = exfat_table_checksum(std::span(upcase).first(kExFatUpcaseTableBytes));

  auto root = sectors(sc);
  std::size_t entry = 0;
  std::string name = label();
  // Trims trailing spaces. For an all-space label, find_last_not_of returns npos, which wraps to 0
  // after the + 1. The name then becomes empty and no label entry is written.
  name.erase(name.find_last_not_of(' ') + 1);
  if (!name.empty()) {
    root[0] = kLabelEntry;
    root[1] = static_cast<std::uint8_t>(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) put16(root, 2 + 2 * i, static_cast<std::uint8_t>(name[i]));
    entry += 32;
  }
  put_allocation_entry(std::span(root).subspan(entry, 32), kBitmapEntry, kFirstCluster, (cluster_count_ + 7) / 8);
  entry += 32;
  put_allocation_entry(std::span(root).subspan(entry, 32), kUpcaseEntry, upcase_cluster, kExFatUpcaseTableBytes);
  put32(root, entry + 4, upcase_sum);

  image.steps.push_back({{{cluster_lba(kFirstCluster), std::move(bitmap)},
                          {cluster_lba(upcase_cluster), std::move(upcase)},
                          {cluster_lba(root_cluster), std::move(root)}},
                         98});
  image.steps.push_back({{}, 100});
  return image;
}

CSdExFatFileSystem::CSdExFatFileSystem(std::uint32_t card_sectors, std::uint32_t volume_serial, std::string_view label)
    : CExFatFileSystem(exfat_param(card_sectors), sd_layout(exfat_param(card_sectors)), volume_serial, label) {}

void CSdExFatFileSystem::fill_oem_parameters(std::span<std::uint8_t> sector) const {
  std::fill(sector.begin(), sector.end(), 0);
  std::copy(kFlashParametersGuid.begin(), kFlashParametersGuid.end(), sector.begin());
  put32(sector, 16, param().boundary_unit * 256);  // erase block size
}

void CSdExFatFileSystem::fill_boot_code(std::span<std::uint8_t> area) const { std::fill(area.begin(), area.end(), 0); }

CWndExFatFileSystem::CWndExFatFileSystem(std::uint32_t card_sectors, std::uint32_t volume_serial,
                                         std::string_view label)
    : CExFatFileSystem(exfat_param(card_sectors), wnd_layout(exfat_param(card_sectors)), volume_serial, label) {}

void CWndExFatFileSystem::fill_oem_parameters(std::span<std::uint8_t> sector) const {
  std::fill(sector.begin(), sector.end(), 0);
}

void CWndExFatFileSystem::fill_boot_code(std::span<std::uint8_t> area) const {
  // Passing offset 120 makes the stub's message address 0x7C00 + 120 + the stub length.
  plessa::fill_boot_code(area, kExFatBootCodeOffset);
}

}  // namespace plessa
