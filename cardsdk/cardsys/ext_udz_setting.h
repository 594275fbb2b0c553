#pragma once
// One extended user data zone setting of the system records: the zone's
// write unit in sectors, two flag bytes and the unit count.

#include <cstdint>

namespace plessa {

struct CExtUDZSetting {
  std::uint16_t size_sectors = 0;
  std::uint8_t flags = 0;
  std::uint8_t flags2 = 0;
  std::uint32_t unit_count = 0;

  // The single-plane values: a unit of `zone0_type` blocks of 2b sectors each
  // (b = logical block size in KiB), no flags.
  static CExtUDZSetting single_plane(std::uint32_t zone0_type, std::uint32_t block_kib);

  friend bool operator==(const CExtUDZSetting&, const CExtUDZSetting&) = default;
};

}  // namespace plessa
