#pragma once
// The boot sectors of FAT12/16 and FAT32 volumes, built from a parameter set
// in the SD style (zero boot code, drive 0x80) or the desktop style (boot
// code stub, "MSDOS5.0", drive 0).

#include <array>
#include <cstdint>
#include <ostream>

#include "cardsdk/fs/chs_param.h"
#include "cardsdk/base/storage_cmd.h"

namespace plessa {

using SectorImage = std::array<std::uint8_t, kSectorSize>;

class CBootSector {
 public:
  virtual ~CBootSector() = default;
  const SectorImage& image() const { return sector_; }
  // One labelled line per field, from the jump command to the signature word.
  virtual void print(std::ostream& out) const = 0;
  // Sectors of the data area (the clusters).
  virtual std::uint32_t data_size() const = 0;

 protected:
  SectorImage sector_{};
};

class CPartitionBootSector final : public CBootSector {
 public:
  CPartitionBootSector(const CHS_Param& param, std::uint32_t volume_id, bool desktop_style);
  void print(std::ostream& out) const override;
  std::uint32_t data_size() const override;
};

class CPartitionBootSector32 final : public CBootSector {
 public:
  CPartitionBootSector32(const CHS_Param& param, std::uint32_t volume_id, bool desktop_style);
  void print(std::ostream& out) const override;
  std::uint32_t data_size() const override;
  // The FSInfo sector that goes with this boot sector.
  SectorImage fs_info() const;
};

}  // namespace plessa
