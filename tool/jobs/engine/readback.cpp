/*
 * Compares programmed data with its read-back one page-plus-spare unit at a time, skipping each
 * spare area's bytes from offset 24 on.
 */
#include "tool/jobs/engine/readback.h"

#include <algorithm>
#include <cstring>

namespace tarnbeck {
namespace {

// Spare bytes below this offset (bad-block marks, user bytes) are compared.
constexpr std::uint32_t kComparedSpareBytes = 24;

}  // namespace

int compare_readback(const std::uint8_t* written, const std::uint8_t* read, std::uint32_t length,
                     std::uint32_t page_size, std::uint32_t spare_size) {
  if (spare_size <= kComparedSpareBytes) {
    return std::memcmp(written, read, length) == 0 ? 1 : 0;
  }
  // 64-bit so that offset plus unit cannot wrap near a 4 GiB length.
  const std::uint64_t unit = std::uint64_t{page_size} + spare_size;
  const std::uint64_t compared_per_unit = std::uint64_t{page_size} + kComparedSpareBytes;
  for (std::uint64_t offset = 0; offset < length; offset += unit) {
    // With page 2048 and spare 64, each 2112-byte unit compares its first 2072 bytes, and a short
    // last unit compares only what remains.
    const std::uint64_t run = std::min<std::uint64_t>(compared_per_unit, length - offset);
    if (std::memcmp(written + offset, read + offset, run) != 0) return 0;
  }
  return 1;
}

}  // namespace tarnbeck
