#pragma once
// Everything a format writes, in order, so that format and verify share one
// description: first the sectors from 0 up to the end of the system area are
// cleared, then the structures go down in steps, each ending at a percentage.

#include <cstdint>
#include <vector>

namespace plessa {

struct SectorWrite {
  std::uint32_t lba = 0;
  std::vector<std::uint8_t> data;  // a whole number of sectors
};

struct FormatStep {
  std::vector<SectorWrite> writes;
  int percent_after = 0;
};

// Bytes that a format writes but a later verify cannot predict (the write
// time of the volume label entry).
struct UncheckedBytes {
  std::uint32_t lba = 0;
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
};

struct VolumeImage {
  std::uint32_t cleared_sectors = 0;  // sectors [0, cleared_sectors) are zeroed first
  std::vector<FormatStep> steps;
  std::vector<UncheckedBytes> unchecked;
};

}  // namespace plessa
