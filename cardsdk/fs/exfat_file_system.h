#pragma once
// exFAT volumes. The SD style places the FAT in the second half of the first
// boundary unit and carries the flash parameters in the OEM parameter
// sector; the desktop style places the FAT at sector 128, sizes it from the
// card size and carries boot code.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "cardsdk/fs/file_system.h"

namespace plessa {

// Offsets and lengths in sectors from the partition start.
struct ExFatLayout {
  std::uint32_t fat_offset = 0;
  std::uint32_t fat_length = 0;
  std::uint32_t cluster_heap_offset = 0;
};

class CExFatFileSystem : public CFileSystem {
 public:
  std::uint32_t data_size() const override;
  std::vector<std::pair<std::string, std::uint64_t>> geometry() const override;
  VolumeImage volume_image(FatTimestamp stamp) const override;
  void check_formattable() const override;

  const ExFatLayout& layout() const { return layout_; }
  std::uint32_t cluster_count() const { return cluster_count_; }
  // The 12 sectors of a boot region (main and backup are identical).
  std::vector<std::uint8_t> boot_region() const;

 protected:
  CExFatFileSystem(const CHS_Param& param, ExFatLayout layout, std::uint32_t volume_serial, std::string_view label);

  // The OEM parameter sector (sector 9 of the boot region).
  virtual void fill_oem_parameters(std::span<std::uint8_t> sector) const = 0;
  // The boot code area of the main boot sector.
  virtual void fill_boot_code(std::span<std::uint8_t> area) const = 0;

 private:
  std::uint32_t bitmap_clusters() const;

  ExFatLayout layout_;
  std::uint32_t cluster_count_ = 0;
  std::uint32_t volume_serial_ = 0;
};

class CSdExFatFileSystem final : public CExFatFileSystem {
 public:
  CSdExFatFileSystem(std::uint32_t card_sectors, std::uint32_t volume_serial, std::string_view label);
  std::string class_name() const override { return "CSdExFatFileSystem"; }

 protected:
  void fill_oem_parameters(std::span<std::uint8_t> sector) const override;
  void fill_boot_code(std::span<std::uint8_t> area) const override;
};

class CWndExFatFileSystem final : public CExFatFileSystem {
 public:
  CWndExFatFileSystem(std::uint32_t card_sectors, std::uint32_t volume_serial, std::string_view label);
  std::string class_name() const override { return "CWndExFatFileSystem"; }

 protected:
  void fill_oem_parameters(std::span<std::uint8_t> sector) const override;
  void fill_boot_code(std::span<std::uint8_t> area) const override;
};

// The boot checksum over the first 11 sectors of a boot region, skipping the
// volume flags and the percent-in-use bytes of the boot sector.
std::uint32_t exfat_boot_checksum(std::span<const std::uint8_t> region);
// The checksum of a table (rotate right by one, add the byte).
std::uint32_t exfat_table_checksum(std::span<const std::uint8_t> bytes);

}  // namespace plessa
