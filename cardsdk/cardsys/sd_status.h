#pragma once
// The SD status register (64 bytes): speed class, performance move, AU
// size, erase figures and the size of the protected area.

#include <array>
#include <cstdint>

#include "cardsdk/cardsys/csd.h"
#include "cardsdk/cardsys/speed_table.h"
#include "cardsdk/settings/ini_file.h"

namespace plessa {

class CSdStatus {
 public:
  using Image = std::array<std::uint8_t, 64>;

  CSdStatus() = default;
  CSdStatus(const Image& image, bool high_capacity) : image_(image), high_capacity_(high_capacity) {}

  const Image& image() const noexcept { return image_; }
  bool high_capacity() const noexcept { return high_capacity_; }

 private:
  Image image_{};
  bool high_capacity_ = false;
};

struct SdStatusInputs {
  std::uint64_t capacity = 0;        // bytes; 2 GiB and above counts as high capacity here
  bool forced_sd11 = false;
  std::uint32_t protected_blocks = 0;
  std::uint64_t logical_block_bytes = 0;
};

// [SD Register] "SSR Type" 0 takes every field from "SSR" (6 integers);
// type 2 (unless forced to SD 1.1) takes the erase fields from "SSR", the AU
// size from the speed table and the speed class from [Speed Class] "Value"
// (default 0) when it lies between 0 and the table's code, else from the
// table; other types leave them zero. The protected area is in bytes, or in
// the SD CSD's capacity units below 2 GiB.
CSdStatus build_sd_status(CIniFile& settings, const SdStatusInputs& inputs, const SpeedTable& speed,
                          const CCSD& sd_csd);

}  // namespace plessa
