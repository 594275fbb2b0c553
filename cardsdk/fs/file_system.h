#pragma once
// The base of the card file system formatters: the volume label, the master
// boot record, and format and verify driven by the volume image that each
// file system describes.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cardsdk/base/progress.h"
#include "platform/clock.h"
#include "cardsdk/fs/chs_param.h"
#include "cardsdk/fs/partition_boot_sector.h"
#include "cardsdk/base/storage_cmd.h"
#include "cardsdk/base/break_flag.h"
#include "cardsdk/fs/volume_image.h"

namespace plessa {

// A FAT directory entry's date and time, as the label entry stores them.
struct FatTimestamp {
  std::uint16_t time = 0;
  std::uint16_t date = 0;
};

class CFileSystem {
 public:
  virtual ~CFileSystem() = default;
  CFileSystem(const CFileSystem&) = delete;
  CFileSystem& operator=(const CFileSystem&) = delete;

  // Writes the whole volume. Throws CError 0x9000000 "[Error] : User break."
  // when `cancel` is set, and lets disk errors pass unchanged.
  virtual void format(CStorageCmd& disk, CProgress& progress, BreakFlag cancel);
  // Reads back what format writes; a difference throws CMemCmpError.
  virtual void verify(CStorageCmd& disk, CProgress& progress, BreakFlag cancel);
  // The clock that dates the label entry (the host's unless set); it must
  // outlive the file system.
  void set_clock(const platform::Clock& clock) { clock_ = &clock; }
  // Sectors of the data area (clusters).
  virtual std::uint32_t data_size() const = 0;

  // The label as stored: empty, or 11 characters padded with blanks.
  const std::string& label() const { return label_; }
  const SectorImage& master_boot_record() const { return mbr_; }
  const CHS_Param& param() const { return param_; }
  std::uint8_t partition_type() const { return mbr_[446 + 4]; }

  // The class name and the layout figures, in a fixed order, for reports.
  virtual std::string class_name() const = 0;
  virtual std::vector<std::pair<std::string, std::uint64_t>> geometry() const = 0;

  // The writes of a format with the label entry stamped `stamp`.
  virtual VolumeImage volume_image(FatTimestamp stamp) const = 0;

  // Throws CError when the computed layout cannot hold a valid volume of
  // this kind (a card size far outside what the parameter set is meant for);
  // format and verify check this before touching the disk.
  virtual void check_formattable() const = 0;

 protected:
  CFileSystem(const CHS_Param& param, std::string_view label);

  enum class MbrEnd { from_last_partition_sector, maximum };
  void build_master_boot_record(std::uint8_t partition_type, MbrEnd end);

  // Layout figures shared by every kind.
  std::vector<std::pair<std::string, std::uint64_t>> common_geometry() const;

 private:
  void run(CStorageCmd& disk, CProgress& progress, BreakFlag cancel, bool writing);

  CHS_Param param_;
  std::string label_;
  const platform::Clock* clock_ = &platform::system_clock();
  SectorImage mbr_{};
};

// Label rules: a non-empty label longer than 11 characters is cut to 11, a
// shorter one is padded with blanks.
std::string normalise_volume_label(std::string_view label);

// A local time in FAT directory encoding (years before 1980 and after 2107,
// which FAT cannot hold, are clamped).
FatTimestamp fat_timestamp(const platform::LocalTime& t);

}  // namespace plessa
