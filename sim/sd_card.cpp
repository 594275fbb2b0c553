/*
 * Simulates SD card storage sparsely: sectors live in 64-sector chunks held in a map, allocated on
 * first write, and unwritten sectors read as zeros. write and read check the range and consult the
 * fault settings under mutex_, while store and load take the same mutex themselves for the byte
 * copying. sectors and put_sectors reach the storage without any fault handling.
 */
#include "sim/sd_card.h"

#include <algorithm>
#include <cstring>

namespace qvsim {
namespace {

constexpr std::uint64_t sectors_per_chunk = 64;
constexpr std::size_t chunk_bytes = sectors_per_chunk * sector_size;

}  // namespace

SdCard::SdCard(std::uint64_t sector_count) : sector_count_(sector_count) {}

std::uint32_t SdCard::init(const CardRequest& request) {
  std::lock_guard lock(mutex_);
  ++init_count_;
  last_init_parameter_ = request.mode;
  return 0;
}

std::uint32_t SdCard::write(const CardRequest& request, std::span<const std::uint8_t> data) {
  const std::uint64_t first = request.address;
  const std::uint64_t count = request.length;
  // Bytes beyond count sectors are ignored; a range past the last sector returns 1.
  if (data.size() < count * sector_size || first + count > sector_count_) return 1;
  {
    std::lock_guard lock(mutex_);
    // Faults are checked before storing, so a failed write leaves the card unchanged.
    if (faults_.write_fails(first, count)) return 1;
  }
  store(first, data.first(count * sector_size));
  return 0;
}

bool SdCard::read(const CardRequest& request, std::span<std::uint8_t> out) {
  const std::uint64_t first = request.address;
  // The sector count comes from the size of the output buffer.
  const std::uint64_t count = out.size() / sector_size;
  if (first + count > sector_count_) return false;
  load(first, out);
  std::lock_guard lock(mutex_);
  // Corruption is applied to the copy in out, so stored data stays intact.
  faults_.corrupt_read(first, out.first(count * sector_size));
  return true;
}

void SdCard::store(std::uint64_t first, std::span<const std::uint8_t> data) {
  std::lock_guard lock(mutex_);
  std::uint64_t at = first * sector_size;
  std::size_t done = 0;
  while (done < data.size()) {
    const std::uint64_t chunk = at / chunk_bytes;
    const std::size_t offset = at % chunk_bytes;
    // A run never crosses a chunk boundary: writing sectors 60 to 67 copies 4 sectors into chunk 0
    // and 4 into chunk 1.
    const std::size_t n = std::min(data.size() - done, chunk_bytes - offset);
    auto& bytes = chunks_[chunk];
    // A new chunk is zero-filled, so its unwritten sectors read the same as an absent chunk.
    if (bytes.empty()) bytes.assign(chunk_bytes, 0);
    std::memcpy(bytes.data() + offset, data.data() + done, n);
    done += n;
    at += n;
  }
}

void SdCard::load(std::uint64_t first, std::span<std::uint8_t> out) const {
  std::lock_guard lock(mutex_);
  std::uint64_t at = first * sector_size;
  std::size_t done = 0;
  while (done < out.size()) {
    const std::uint64_t chunk = at / chunk_bytes;
    const std::size_t offset = at % chunk_bytes;
    const std::size_t n = std::min(out.size() - done, chunk_bytes - offset);
    // An absent chunk reads as zeros without being allocated.
    if (const auto it = chunks_.find(chunk); it != chunks_.end())
      std::memcpy(out.data() + done, it->second.data() + offset, n);
    else
      std::memset(out.data() + done, 0, n);
    done += n;
    at += n;
  }
}

unsigned SdCard::init_count() const {
  std::lock_guard lock(mutex_);
  return init_count_;
}

std::optional<unsigned> SdCard::last_init_parameter() const {
  std::lock_guard lock(mutex_);
  return last_init_parameter_;
}

std::vector<std::uint8_t> SdCard::sectors(std::uint64_t first, std::uint32_t count) const {
  std::vector<std::uint8_t> bytes(std::size_t{count} * sector_size);
  load(first, bytes);
  return bytes;
}

void SdCard::put_sectors(std::uint64_t first, std::span<const std::uint8_t> data) { store(first, data); }

void SdCard::set_faults(SdFaults faults) {
  std::lock_guard lock(mutex_);
  faults_ = std::move(faults);
}

void SdCard::set_failing_sectors(std::set<std::uint64_t> sectors) {
  std::lock_guard lock(mutex_);
  faults_.failing_sectors = std::move(sectors);
}

void SdCard::set_corrupt_read_sectors(std::set<std::uint64_t> sectors, unsigned times) {
  std::lock_guard lock(mutex_);
  faults_.corrupt_read_sectors.clear();
  // The previous list is replaced and every listed sector gets the same times value.
  for (const std::uint64_t sector : sectors) faults_.corrupt_read_sectors[sector] = times;
}

std::size_t SdCard::allocated_sectors() const {
  std::lock_guard lock(mutex_);
  // Counts whole chunks, so one written sector reports 64.
  return chunks_.size() * sectors_per_chunk;
}

}  // namespace qvsim
