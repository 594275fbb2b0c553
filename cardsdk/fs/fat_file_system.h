/*
 * Declares the FAT12/16 and FAT32 formatters. Each one owns a boot sector built in its constructor
 * from the parameters that Param::compute derives from the card size, and overrides the
 * CFileSystem hooks that format and verify drive.
 */
#pragma once
// FAT12/16 and FAT32 volumes, one class template each, instantiated on the
// parameter sets (the instantiations live in fat_file_system.cpp).

#include <cstdint>
#include <string>
#include <string_view>

#include "cardsdk/fs/file_system.h"
#include "cardsdk/fs/partition_boot_sector.h"

namespace plessa {

// Param must supply a static compute(card_sectors) returning the CHS parameters, and a `name` used
// by class_name.
template <class Param>
class CFatFileSystem final : public CFileSystem {
 public:
  CFatFileSystem(std::uint32_t card_sectors, std::uint32_t volume_serial, std::string_view label);

  std::uint32_t data_size() const override;
  std::string class_name() const override;
  std::vector<std::pair<std::string, std::uint64_t>> geometry() const override;
  VolumeImage volume_image(FatTimestamp stamp) const override;
  void check_formattable() const override;
  const CPartitionBootSector& boot_sector() const { return boot_; }

 private:
  // Built after the CFileSystem base, so param() is already valid in the constructor's initialiser
  // list.
  CPartitionBootSector boot_;
};

template <class Param>
class CFat32FileSystem final : public CFileSystem {
 public:
  CFat32FileSystem(std::uint32_t card_sectors, std::uint32_t volume_serial, std::string_view label);

  std::uint32_t data_size() const override;
  std::string class_name() const override;
  std::vector<std::pair<std::string, std::uint64_t>> geometry() const override;
  VolumeImage volume_image(FatTimestamp stamp) const override;
  void check_formattable() const override;
  const CPartitionBootSector32& boot_sector() const { return boot_; }

 private:
  // The FAT32 boot sector, which also supplies the FSInfo sector written into the boot region.
  CPartitionBootSector32 boot_;
};

}  // namespace plessa
