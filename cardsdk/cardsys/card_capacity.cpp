/*
 * Computes the capacity a card claims. It is either the raw capacity unchanged or, for [Capacity]
 * Type 1, a bin size turned into the smallest volume whose formatted data area still holds it.
 * Each candidate volume is measured by building a file system of the configured type over it and
 * reading its data size.
 */
#include "cardsdk/cardsys/card_capacity.h"

#include <algorithm>
#include <optional>

#include "cardsdk/base/error.h"
#include "cardsdk/base/error_codes.h"
#include "cardsdk/fs/file_system_factory.h"

namespace plessa {

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kSectorsPerMiB = kMiB / 512;
constexpr std::size_t kBinSizes = 8;

[[noreturn]] void throw_out_of_capacity() {
  throw CError(error_code::out_of_valid_blocks, L"[Error] : Out of valid block count.");
}

// MiB of data a volume of `bytes` holds under the file system type.
std::uint64_t data_mib(int file_system_type, std::uint64_t bytes) {
  const std::uint64_t sectors = bytes / 512;
  // The file system takes a 32-bit sector count, so a larger volume is refused as out of capacity.
  if (sectors > 0xFFFFFFFFu) throw_out_of_capacity();
  const auto file_system = make_file_system(file_system_type, static_cast<std::uint32_t>(sectors), 0, "");
  return file_system->data_size() / kSectorsPerMiB;
}

// The smallest volume (in whole MiB steps from bin + 1 MiB) whose data area
// holds `bin_mib`, if one fits in the raw capacity.
std::optional<std::uint64_t> volume_for_bin(int file_system_type, std::uint64_t bin_mib, std::uint64_t raw_bytes) {
  std::uint64_t size = (bin_mib + 1) * kMiB;
  while (size <= raw_bytes) {
    const std::uint64_t data = data_mib(file_system_type, size);
    if (data >= bin_mib) return size;
    const std::uint64_t shortfall = bin_mib - data;
    // Grows by the shortfall less one MiB, but at least one MiB. A 100 MiB bin whose volume holds
    // 97 MiB steps 2 MiB; a shortfall of 1 or 2 steps 1 MiB.
    size += std::max<std::uint64_t>(1, shortfall - 1) * kMiB;
  }
  return std::nullopt;
}

}  // namespace

std::uint64_t bin_capacity(CIniFile& settings, std::uint64_t raw_capacity) {
  const std::vector<unsigned> bins = settings.read_ints(L"Capacity", L"Bin Size", kBinSizes);
  const int file_system_type = settings.read_int(L"File System", L"Type");
  const std::uint64_t raw_mib = raw_capacity / kMiB;
  // Bins not below the raw size are skipped. From the first that is below it, each later bin is
  // tried in turn until one gives a volume within the raw capacity.
  const auto first = std::find_if(bins.begin(), bins.end(), [&](unsigned bin) { return bin < raw_mib; });
  if (first == bins.end()) throw_out_of_capacity();
  for (auto bin = first; bin != bins.end(); ++bin) {
    const std::optional<std::uint64_t> size = volume_for_bin(file_system_type, *bin, raw_capacity);
    if (!size) continue;
    if (*size == 0) throw_out_of_capacity();
    return *size;
  }
  throw_out_of_capacity();
}

std::uint64_t card_capacity(CIniFile& settings, std::uint64_t raw_capacity) {
  if (settings.read_int(L"Capacity", L"Type") == 1) return bin_capacity(settings, raw_capacity);
  return raw_capacity;
}

}  // namespace plessa
