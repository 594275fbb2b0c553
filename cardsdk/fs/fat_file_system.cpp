/*
 * Builds FAT12/16 and FAT32 volumes from a parameter set that is computed from the card size. Each
 * constructor builds its boot sector and fills the master boot record with a partition type chosen
 * by partition size. check_formattable rejects layouts where readers would pick a different FAT
 * width from the one written, or where the FAT cannot cover every cluster. volume_image lists the
 * writes of a format: a zeroed span up to the end of the root area, then the MBR, the boot region,
 * the first sector of both FAT copies and an optional label entry, each step tagged with the
 * progress percent reached after it.
 */
#include "cardsdk/fs/fat_file_system.h"

#include <type_traits>

#include "cardsdk/base/error.h"
#include "cardsdk/fs/le_bytes.h"

namespace plessa {
namespace {

using namespace fs_bytes;

// Partition sizes that decide the partition type byte.
constexpr std::uint32_t kSmallFat16Sectors = 32679;
// Partitions above this many sectors get the LBA partition types (0x0C) instead of the CHS ones.
constexpr std::uint32_t kLargestChsPartition = 16450560;

// Cluster counts that decide how every reader takes a FAT volume.
constexpr std::int64_t kMinFat16Clusters = 4085;
constexpr std::int64_t kMinFat32Clusters = 65525;
constexpr std::int64_t kMaxFat32Clusters = 0x0FFFFFF5;

[[noreturn]] void throw_unsuitable_size() {
  throw CError(error_code::generic, L"[Error] : The card size does not suit this file system type.");
}

std::vector<std::uint8_t> sector_bytes(const SectorImage& s) { return {s.begin(), s.end()}; }

// Widening `count` to std::size_t before multiplying keeps large counts from overflowing 32 bits.
std::vector<std::uint8_t> sectors(std::uint32_t count) { return std::vector<std::uint8_t>(std::size_t{count} * kSectorSize); }

// The first sector of a FAT: the media entry and the end-of-chain entries
// that precede the first cluster.
std::vector<std::uint8_t> first_fat_sector(std::uint32_t bits) {
  auto s = sectors(1);
  if (bits == 32) {
    // FAT32 entries are 32 bits wide: entry 0 carries the media byte 0xF8 in its low byte, and
    // entry 1 is end-of-chain.
    put32(s, 0, 0x0FFFFFF8);
    put32(s, 4, 0x0FFFFFFF);
    put32(s, 8, 0x0FFFFFFF);  // cluster 2: the root directory
  } else {
    // FAT12 packs entries 0 and 1 into the three bytes F8 FF FF, so byte 3 belongs to entry 2 and
    // stays zero. For FAT16, bytes 2 and 3 are entry 1 (0xFFFF).
    s[0] = 0xF8;
    s[1] = 0xFF;
    s[2] = 0xFF;
    s[3] = bits == 12 ? 0x00 : 0xFF;
  }
  return s;
}

// The first root directory sector holding the volume label entry.
std::vector<std::uint8_t> label_directory_sector(const std::string& label, FatTimestamp stamp) {
  auto s = sectors(1);
  // The 11 label bytes fill the name field at offset 0; the write time goes at 22 and the write
  // date at 24.
  put_text(s, 0, label);
  s[11] = 0x08;  // volume label attribute
  put16(s, 22, stamp.time);
  put16(s, 24, stamp.date);
  return s;
}

void add_label_step(VolumeImage& image, const std::string& label, FatTimestamp stamp, std::uint32_t lba) {
  // An empty label adds no step and marks no bytes unchecked, so the root directory stays all
  // zeros.
  if (label.empty()) return;
  image.steps.push_back({{{lba, label_directory_sector(label, stamp)}}, 98});
  // Verify builds its image with a fresh timestamp, so the time and date bytes (offsets 22-25)
  // would never match what format wrote; they are excluded from the comparison.
  image.unchecked.push_back({lba, 22, 4});
}

// Signed, so that a FAT larger than the partition gives a negative size instead of wrapping round
// to a huge unsigned value.
std::int64_t signed_data_size(const CHS_Param& p, std::int64_t root_sectors) {
  return std::int64_t{p.partition_sectors()} - p.reserved_sectors - 2 * std::int64_t{p.sectors_per_fat} - root_sectors;
}

std::uint32_t clamp_to_sectors(std::int64_t v) { return v < 0 ? 0 : static_cast<std::uint32_t>(v); }

}  // namespace

// ---- FAT12/16 ----------------------------------------------------------------

template <class Param>
CFatFileSystem<Param>::CFatFileSystem(std::uint32_t card_sectors, std::uint32_t volume_serial, std::string_view label)
    : CFileSystem(Param::compute(card_sectors), label),
      boot_(param(), volume_serial, std::is_same_v<Param, WND_FAT_CHS>) {
  const std::uint32_t ps = param().partition_sectors();
  // Example: 2,000,000 partition sectors is above 0xFFFF and below kLargestChsPartition, so the
  // type is 0x06. At 30,000 sectors (no more than 32679) the type is 0x01.
  const std::uint8_t type = ps <= kSmallFat16Sectors ? 0x01 : ps <= 0xFFFF ? 0x04 : ps > kLargestChsPartition ? 0x0C : 0x06;
  build_master_boot_record(type, MbrEnd::from_last_partition_sector);
}

template <class Param>
std::uint32_t CFatFileSystem<Param>::data_size() const {
  // A negative data area reports as 0; check_formattable uses the signed value to reject such
  // layouts.
  return clamp_to_sectors(signed_data_size(param(), kFat16RootSectors));
}

template <class Param>
std::string CFatFileSystem<Param>::class_name() const {
  return std::string("CFatFileSystem<") + Param::name + ">";
}

template <class Param>
std::vector<std::pair<std::string, std::uint64_t>> CFatFileSystem<Param>::geometry() const {
  // Shared figures come first, then the FAT-specific ones in a fixed order that reports rely on.
  auto g = common_geometry();
  const auto& p = param();
  g.insert(g.end(), {{"reserved_sectors", p.reserved_sectors},
                     {"fat_bits", p.fat_bits},
                     {"fat_sectors", p.sectors_per_fat},
                     {"root_entries", kFat16RootEntries},
                     {"boundary_unit", p.boundary_unit},
                     {"data_sectors", data_size()}});
  return g;
}

template <class Param>
void CFatFileSystem<Param>::check_formattable() const {
  const auto& p = param();
  const std::int64_t data = signed_data_size(p, kFat16RootSectors);
  // A start of 0 would put the boot sector on the MBR, and more than 0xFFFF FAT sectors cannot fit
  // the 16-bit field of the boot sector.
  if (p.partition_start == 0 || p.sectors_per_fat == 0 || p.sectors_per_fat > 0xFFFF || data < p.sectors_per_cluster)
    throw_unsuitable_size();
  // Readers tell FAT12 from FAT16 by the cluster count alone, so the count
  // must agree with the entries written, and the FAT must hold them all.
  const std::int64_t clusters = data / p.sectors_per_cluster;
  const bool read_as_fat12 = clusters < kMinFat16Clusters;
  if (clusters >= kMinFat32Clusters || read_as_fat12 != (p.fat_bits == 12)) throw_unsuitable_size();
  // The bits held by the FAT, divided by the entry width. Entries 0 and 1 are reserved, so
  // `clusters + 2` entries are needed.
  const std::int64_t entries = std::int64_t{p.sectors_per_fat} * kSectorSize * 8 / (read_as_fat12 ? 12 : 16);
  if (entries < clusters + 2) throw_unsuitable_size();
}

template <class Param>
VolumeImage CFatFileSystem<Param>::volume_image(FatTimestamp stamp) const {
  const auto& p = param();
  // These are absolute LBAs: FAT 1 follows the reserved sectors, FAT 2 follows FAT 1, and the
  // fixed root directory follows FAT 2.
  const std::uint32_t fat1 = p.partition_start + p.reserved_sectors;
  const std::uint32_t fat2 = fat1 + p.sectors_per_fat;
  const std::uint32_t root = fat2 + p.sectors_per_fat;
  VolumeImage image;
  // Everything from LBA 0 to the end of the root directory is zeroed, so each FAT and the root
  // start empty before the steps write their first sectors.
  image.cleared_sectors = root + kFat16RootSectors;
  image.steps.push_back({{{0, sector_bytes(master_boot_record())}}, 92});
  image.steps.push_back({{{p.partition_start, sector_bytes(boot_.image())}}, 94});
  // The FAT12/16 boot sector makes every reader take 16-bit entries even
  // when the parameter set sized the FAT for 32-bit ones.
  const std::uint32_t bits = p.fat_bits == 12 ? 12 : 16;
  // Both FAT copies get an identical first sector.
  image.steps.push_back({{{fat1, first_fat_sector(bits)}, {fat2, first_fat_sector(bits)}}, 96});
  add_label_step(image, label(), stamp, root);
  // A step with no writes that only moves progress to 100.
  image.steps.push_back({{}, 100});
  return image;
}

// ---- FAT32 -------------------------------------------------------------------

template <class Param>
CFat32FileSystem<Param>::CFat32FileSystem(std::uint32_t card_sectors, std::uint32_t volume_serial,
                                          std::string_view label)
    : CFileSystem(Param::compute(card_sectors), label),
      boot_(param(), volume_serial, std::is_same_v<Param, WND_FAT32_CHS>) {
  // Beyond the CHS range the type becomes 0x0C and the end CHS is saturated; otherwise the type is
  // 0x0B.
  const bool beyond_chs = param().partition_sectors() > kLargestChsPartition;
  build_master_boot_record(beyond_chs ? 0x0C : 0x0B, beyond_chs ? MbrEnd::maximum : MbrEnd::from_last_partition_sector);
}

template <class Param>
std::uint32_t CFat32FileSystem<Param>::data_size() const {
  // FAT32 has no fixed root area, so nothing is subtracted for it.
  return clamp_to_sectors(signed_data_size(param(), 0));
}

template <class Param>
std::string CFat32FileSystem<Param>::class_name() const {
  return std::string("CFat32FileSystem<") + Param::name + ">";
}

template <class Param>
std::vector<std::pair<std::string, std::uint64_t>> CFat32FileSystem<Param>::geometry() const {
  auto g = common_geometry();
  const auto& p = param();
  g.insert(g.end(), {{"reserved_sectors", p.reserved_sectors},
                     {"fat_bits", p.fat_bits},
                     {"fat_sectors", p.sectors_per_fat},
                     {"root_entries", 0},
                     {"boundary_unit", p.boundary_unit},
                     {"data_sectors", data_size()}});
  return g;
}

template <class Param>
void CFat32FileSystem<Param>::check_formattable() const {
  const auto& p = param();
  const std::int64_t data = signed_data_size(p, 0);
  // The boot region with its backup copy needs sectors 0 to 8.
  if (p.partition_start == 0 || p.reserved_sectors < 9 || p.sectors_per_fat == 0 || data < p.sectors_per_cluster)
    throw_unsuitable_size();
  const std::int64_t clusters = data / p.sectors_per_cluster;
  // Readers take a volume of fewer clusters for FAT16, whatever its boot
  // sector says.
  if (clusters < kMinFat32Clusters || clusters > kMaxFat32Clusters ||
      std::int64_t{p.sectors_per_fat} * (kSectorSize / 4) < clusters + 2)
    throw_unsuitable_size();
}

template <class Param>
VolumeImage CFat32FileSystem<Param>::volume_image(FatTimestamp stamp) const {
  const auto& p = param();
  const std::uint32_t fat1 = p.partition_start + p.reserved_sectors;
  const std::uint32_t fat2 = fat1 + p.sectors_per_fat;
  const std::uint32_t root = fat2 + p.sectors_per_fat;
  VolumeImage image;
  // The zeroed span runs one cluster past the FATs, which empties cluster 2, where the root
  // directory lives.
  image.cleared_sectors = root + p.sectors_per_cluster;
  image.steps.push_back({{{0, sector_bytes(master_boot_record())}}, 92});

  // Sectors 0-2 (boot sector, FSInfo, a signed spare) and their copy at 6-8.
  auto region = sectors(9);
  const SectorImage info = boot_.fs_info();
  for (std::uint32_t copy : {0u, 6u}) {
    std::copy(boot_.image().begin(), boot_.image().end(), region.begin() + (copy + 0) * kSectorSize);
    std::copy(info.begin(), info.end(), region.begin() + (copy + 1) * kSectorSize);
    // The spare sector carries only the 0x55 0xAA signature at bytes 510-511.
    region[(copy + 2) * kSectorSize + 510] = 0x55;
    region[(copy + 2) * kSectorSize + 511] = 0xAA;
  }
  image.steps.push_back({{{p.partition_start, std::move(region)}}, 94});
  // The FAT32 first sector also marks cluster 2 (the root directory) as end-of-chain.
  image.steps.push_back({{{fat1, first_fat_sector(32)}, {fat2, first_fat_sector(32)}}, 96});
  add_label_step(image, label(), stamp, root);
  image.steps.push_back({{}, 100});
  return image;
}

// Only these parameter sets are instantiated, so using the templates with any other Param fails at
// link time.
template class CFatFileSystem<SD_FAT_CHS>;
template class CFatFileSystem<WND_FAT_CHS>;
template class CFatFileSystem<WND_FAT32_CHS>;
template class CFatFileSystem<SD_CPRM_CHS>;
template class CFat32FileSystem<SD_FAT32_CHS>;
template class CFat32FileSystem<WND_FAT32_CHS>;

}  // namespace plessa
