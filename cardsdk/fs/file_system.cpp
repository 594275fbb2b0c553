/*
 * Runs format and verify for every file system kind from a single volume image. run first zeroes,
 * or reads back, the cleared span in fixed-size transfers, reporting 0-90 percent. It then replays
 * each structure step, reporting that step's own percent. In verify, SectorComparer checks each
 * sector read against what format wrote. During the cleared pass it skips sectors that a step
 * overwrites, and it copies the unchecked bytes over so the label timestamp never causes a
 * mismatch. The file also builds the MBR partition entry with CHS addresses and holds the label
 * and timestamp helpers.
 */
#include "cardsdk/fs/file_system.h"

#include <algorithm>
#include <cwchar>
#include <iterator>

#include "cardsdk/base/error.h"
#include "cardsdk/base/tracer.h"
#include "cardsdk/fs/le_bytes.h"
#include "platform/clock.h"

namespace plessa {
namespace {

using namespace fs_bytes;

// The formatter moves at most this many sectors per transfer, well within
// what every route takes.
constexpr std::uint32_t kFormatSectorsPerTransfer = 128;
// Above this address (1024 cylinders of 255 heads and 63 sectors) a
// partition table entry holds the largest encodable CHS value instead.
constexpr std::uint32_t kMaxChsAddress = 16450560;

void put_chs(SectorImage& mbr, std::size_t at, std::uint32_t lba, const CHS_Param& p, bool maximum) {
  const std::uint32_t per_cylinder = p.heads * p.sectors_per_track;
  // These are the largest encodable values, kept when `maximum` is set or when the address cannot
  // be encoded.
  std::uint32_t cylinder = 1023, head = 254, sector = 63;
  // A cylinder past 1023 cannot be encoded either; it saturates rather than
  // wrapping round to a small, wrong value.
  if (!maximum && lba <= kMaxChsAddress && per_cylinder != 0 && lba / per_cylinder <= 1023) {
    // Example with 255 heads and 63 sectors per track (16065 per cylinder): LBA 8192 gives
    // cylinder 0, head 130 (8192 / 63), sector 3 (8192 % 63 + 1).
    cylinder = lba / per_cylinder;
    head = (lba % per_cylinder) / p.sectors_per_track;
    sector = lba % p.sectors_per_track + 1;
  }
  mbr[at] = static_cast<std::uint8_t>(head);
  // Bits 8 and 9 of the cylinder go into the top two bits of the sector byte.
  mbr[at + 1] = static_cast<std::uint8_t>((sector & 0x3F) | ((cylinder >> 2) & 0xC0));
  mbr[at + 2] = static_cast<std::uint8_t>(cylinder);
}

// The sectors that the structure steps write, so that verify does not expect
// zeros where a structure lies on top of the cleared area.
class StructureSectors {
 public:
  explicit StructureSectors(const VolumeImage& image) {
    for (const auto& step : image.steps)
      for (const auto& w : step.writes)
        ranges_.emplace_back(w.lba, w.lba + static_cast<std::uint32_t>(w.data.size() / kSectorSize));
    std::sort(ranges_.begin(), ranges_.end());
  }
  bool contains(std::uint32_t lba) const {
    // Finds the first range starting after `lba`. The range before it starts at or before `lba`
    // and contains it if `lba` is below its end.
    auto it = std::upper_bound(ranges_.begin(), ranges_.end(), std::pair{lba, UINT32_MAX});
    return it != ranges_.begin() && lba < std::prev(it)->second;
  }

 private:
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges_;
};

class SectorComparer {
 public:
  explicit SectorComparer(const VolumeImage& image) : structures_(image), unchecked_(image.unchecked) {}

  // Compares `count` sectors read at `lba` with what format wrote there
  // (`expected`, or zeros when null), throwing at the first difference.
  void compare(std::uint32_t lba, std::uint32_t count, const std::uint8_t* expected, std::uint8_t* actual,
               bool skip_structures) const {
    // Compared against when `expected` is null, that is, for the cleared span.
    static const SectorImage zeros{};
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t sector = lba + i;
      if (skip_structures && structures_.contains(sector)) continue;
      std::uint8_t* got = actual + i * kSectorSize;
      const std::uint8_t* want = expected ? expected + i * kSectorSize : zeros.data();
      for (const auto& u : unchecked_)
        if (u.lba == sector) std::copy_n(want + u.offset, u.length, got + u.offset);
      if (!std::equal(want, want + kSectorSize, got))
        throw CMemCmpError(sector, std::vector<std::uint8_t>(want, want + kSectorSize),
                           std::vector<std::uint8_t>(got, got + kSectorSize));
    }
  }

 private:
  StructureSectors structures_;
  std::vector<UncheckedBytes> unchecked_;
};

}  // namespace

CFileSystem::CFileSystem(const CHS_Param& param, std::string_view label)
    : param_(param), label_(normalise_volume_label(label)) {}

void CFileSystem::format(CStorageCmd& disk, CProgress& progress, BreakFlag cancel) {
  CTracer::instance().trace_text(L" Format Card\r\n");
  run(disk, progress, cancel, true);
}

void CFileSystem::verify(CStorageCmd& disk, CProgress& progress, BreakFlag cancel) {
  run(disk, progress, cancel, false);
}

void CFileSystem::run(CStorageCmd& disk, CProgress& progress, BreakFlag cancel, bool writing) {
  // Throws before any disk access, so a rejected layout leaves the card untouched.
  check_formattable();
  // Format and verify each take their own time, which is why the label timestamp bytes are listed
  // as unchecked.
  const VolumeImage image = volume_image(fat_timestamp(clock_->local_time()));
  const SectorComparer comparer(image);
  std::vector<std::uint8_t> buffer(kFormatSectorsPerTransfer * kSectorSize);

  auto transfer = [&](std::uint32_t lba, std::uint32_t count, const std::uint8_t* data, bool cleared_area) {
    if (writing) {
      // A null `data` writes the zero-filled buffer.
      write_sectors_or_throw(disk, lba, count, data ? data : buffer.data());
    } else {
      read_sectors_or_throw(disk, lba, count, buffer.data());
      // `cleared_area` skips the structure sectors during the cleared pass, because the steps
      // write over them afterwards.
      comparer.compare(lba, count, data, buffer.data(), cleared_area);
    }
  };

  const std::uint32_t total = image.cleared_sectors;
  // Every cleared-span write comes from this buffer, so it must hold zeros.
  if (writing) std::fill(buffer.begin(), buffer.end(), 0);
  // A total of 0 skips the loop, which also avoids dividing by zero in the percent.
  for (std::uint32_t lba = 0; lba < total;) {
    const std::uint32_t count = std::min(kFormatSectorsPerTransfer, total - lba);
    transfer(lba, count, nullptr, true);
    lba += count;
    // Computed in 64 bits. Example: 64 of 256 sectors done reports 64 × 90 / 256 = 22 percent.
    progress.report(static_cast<int>(std::uint64_t{lba} * 90 / total));
    cancel.check();
  }
  for (const auto& step : image.steps) {
    for (const auto& w : step.writes) {
      // Any bytes beyond a whole sector are dropped by the division.
      const auto sectors = static_cast<std::uint32_t>(w.data.size() / kSectorSize);
      for (std::uint32_t done = 0; done < sectors;) {
        const std::uint32_t count = std::min(kFormatSectorsPerTransfer, sectors - done);
        transfer(w.lba + done, count, w.data.data() + std::size_t{done} * kSectorSize, false);
        done += count;
        cancel.check();
      }
    }
    // Reported after each step, including one with no writes.
    progress.report(step.percent_after);
  }
}

void CFileSystem::build_master_boot_record(std::uint8_t partition_type, MbrEnd end) {
  // Only partition entry 0 (bytes 446-461) is filled. Its boot flag stays zero, and so do the
  // other three entries.
  mbr_.fill(0);
  const std::uint32_t first = param_.partition_start;
  // The partition runs to the card's last sector.
  const std::uint32_t last = param_.total_sectors - 1;
  put_chs(mbr_, 447, first, param_, false);
  mbr_[450] = partition_type;
  put_chs(mbr_, 451, last, param_, end == MbrEnd::maximum);
  put32(mbr_, 454, first);
  put32(mbr_, 458, param_.partition_sectors());
  mbr_[510] = 0x55;
  mbr_[511] = 0xAA;
}

std::vector<std::pair<std::string, std::uint64_t>> CFileSystem::common_geometry() const {
  return {{"sectors", param_.total_sectors},
          {"heads", param_.heads},
          {"sectors_per_track", param_.sectors_per_track},
          {"partition_start", param_.partition_start},
          {"partition_sectors", param_.partition_sectors()},
          {"partition_type", partition_type()},
          {"sectors_per_cluster", param_.sectors_per_cluster}};
}

std::string normalise_volume_label(std::string_view label) {
  // An empty label stays empty and writes no label entry. Example: "MYCARD" becomes "MYCARD" plus
  // five blanks.
  if (label.empty()) return {};
  std::string stored(label.substr(0, 11));
  stored.resize(11, ' ');
  return stored;
}

FatTimestamp fat_timestamp(const platform::LocalTime& t) {
  // The FAT year field is 7 bits counted from 1980.
  const int year = std::clamp(t.year, 1980, 2107);
  FatTimestamp stamp;
  // Hours go in bits 11-15, minutes in bits 5-10, and seconds halved in bits 0-4. Example:
  // 13:45:30 gives (13<<11)|(45<<5)|15 = 0x6DAF.
  stamp.time = static_cast<std::uint16_t>((t.hour << 11) | (t.minute << 5) | (t.second / 2));
  // Years since 1980 go in bits 9-15, the month in bits 5-8 and the day in bits 0-4.
  stamp.date = static_cast<std::uint16_t>(((year - 1980) << 9) | (t.month << 5) | t.day);
  return stamp;
}

}  // namespace plessa
