// The user area of a Kavix card whose card system booted: sectors 0 up to
// the capacity its CSD presents. The simulator keeps the written sectors
// apart from the NAND (the controller's wear levelling and write caches are
// not modelled); unwritten sectors read as zeros.

#include <algorithm>

#include "sim/kavix_card.h"

namespace qvsim {

std::uint32_t KavixCard::user_write_locked(const CardRequest& request, std::span<const std::uint8_t> data) {
  const std::uint64_t sectors = data.size() / sector_size;
  if (request.address + sectors > boot_.user_sectors())
    return refuse("write beyond the card's " + std::to_string(boot_.user_sectors()) + " user sectors");
  for (std::uint64_t i = 0; i < sectors; ++i) {
    Sector& sector = user_sectors_[request.address + i];
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(i * sector_size), sector_size, sector.begin());
  }
  count("USER_WRITE");
  note_ = "kavix user write " + std::to_string(sectors) + " at " + std::to_string(request.address);
  return 0;
}

bool KavixCard::user_read_locked(const CardRequest& request, std::span<std::uint8_t> out) {
  const std::uint64_t sectors = out.size() / sector_size;
  if (request.address + sectors > boot_.user_sectors()) {
    refuse("read beyond the card's " + std::to_string(boot_.user_sectors()) + " user sectors");
    return false;
  }
  for (std::uint64_t i = 0; i < sectors; ++i) {
    const auto found = user_sectors_.find(request.address + i);
    auto target = out.begin() + static_cast<std::ptrdiff_t>(i * sector_size);
    if (found == user_sectors_.end()) std::fill_n(target, sector_size, std::uint8_t{0});
    else std::copy(found->second.begin(), found->second.end(), target);
  }
  count("USER_READ");
  note_ = "kavix user read " + std::to_string(sectors) + " at " + std::to_string(request.address);
  return true;
}

}  // namespace qvsim
