#pragma once
// Cuts the user area into zones from the free blocks each chip position
// (0-3) has left. The maker sees the layout's pools only through their
// free counts, less what every chip keeps back for its write caches and
// spares, so one maker serves every pool shape.

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "cardsdk/cardsys/layout_budget.h"

namespace plessa {

inline constexpr unsigned kZoneChipPositions = 4;
// At most this many zones are cut automatically.
inline constexpr std::size_t kMaxCutZones = 8;
// The Sub System Root holds the zone entries from byte 934 up to its closing
// entry before bytes 1022-1023: seven zones, the file-system zone included.
inline constexpr std::size_t kMaxRecordedZones = 7;

struct ZoneCutFlags {
  bool single = false;   // only one-chip zones
  bool pairing = false;  // pair the first two chips with blocks left, evenly
};

// The flags the cut starts from: `single_dev_bus_used` and
// `ext_interleave` are [LUT Zone] "SingleDevBusUsed" and "Ext Interleave Op".
ZoneCutFlags zone_cut_flags(bool single_bus, bool mode_flag, bool single_dev_bus_used, bool ext_interleave,
                            std::size_t chips_present);

class CLUTZoneMaker {
 public:
  virtual ~CLUTZoneMaker() = default;

  // Blocks each chip keeps back from the zones (T + 3 + R).
  void set_withheld(std::int64_t blocks) noexcept { withheld_ = blocks; }
  // What chip position `chip` offers the zones (0 when absent or when it
  // has no more than it keeps back).
  std::uint32_t free_count(unsigned chip) const { return offered(chip, withheld_); }
  // The sum over the chip positions.
  std::uint64_t capacity() const;

  // Zones of `data_blocks` blocks in all. No chip with blocks left, or
  // blocks still left after eight zones, is 0x2000009. With `single`
  // clear the cut is kept only when every zone has the same type, else it
  // is redone with one-chip zones.
  std::vector<LayoutZone> cut(std::uint32_t data_blocks, ZoneCutFlags flags) const;

 protected:
  // The free blocks of a chip position less `withheld` (never below 0).
  virtual std::uint32_t offered(unsigned chip, std::int64_t withheld) const = 0;

 private:
  std::vector<LayoutZone> cut_once(std::uint32_t data_blocks, ZoneCutFlags flags) const;

  std::int64_t withheld_ = 0;
};

// The single-plane form: one pool per chip.
class CLUTZoneMaker4SP : public CLUTZoneMaker {
 public:
  explicit CLUTZoneMaker4SP(std::map<unsigned, std::uint32_t> pool_lengths);

 protected:
  std::uint32_t offered(unsigned chip, std::int64_t withheld) const override;

 private:
  std::map<unsigned, std::uint32_t> pool_lengths_;
};

// The multi-plane form: a pool per chip and plane. A zone takes a block from
// every plane of its chip at once, so each plane keeps back its own share
// and the chip offers P times what its shortest plane has left.
class CLUTZoneMaker4MP : public CLUTZoneMaker {
 public:
  explicit CLUTZoneMaker4MP(std::map<unsigned, std::vector<std::uint32_t>> plane_lengths);

 protected:
  std::uint32_t offered(unsigned chip, std::int64_t withheld) const override;

 private:
  std::map<unsigned, std::vector<std::uint32_t>> plane_lengths_;
};

// The file-system area in blocks for D user blocks of `block_kib` KiB: whole
// units of `planes` x zone 0's type blocks.
std::uint32_t file_system_block_count(std::uint32_t data_blocks, std::uint32_t block_kib, std::uint32_t planes,
                                      unsigned zone0_type);

// Puts a zone of `file_system_blocks` in front, on zone 0's chips, and takes
// them from zone 0. A file-system zone not smaller than zone 0, or more zones
// than the Sub System Root records, is 0x2000009.
std::vector<LayoutZone> with_file_system_zone(const std::vector<LayoutZone>& zones, std::uint32_t file_system_blocks);

}  // namespace plessa
