#pragma once
// A card in memory for formatter tests: only sectors that hold something
// other than zeros are stored, so cards of any size stay small.

#include <algorithm>
#include <cstring>
#include <array>
#include <cstdint>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include <stdexcept>

#include "cardsdk/base/storage_cmd.h"

namespace plessa::test {

class MemoryDisk final : public CStorageCmd {
 public:
  using Sector = std::array<std::uint8_t, kSectorSize>;

  explicit MemoryDisk(std::uint32_t sectors) : sectors_(sectors) {}

  bool read_sectors(std::uint32_t lba, std::uint32_t count, std::uint8_t* buffer) override {
    check_range(lba, count);
    for (std::uint32_t i = 0; i < count; ++i) {
      const auto it = data_.find(lba + i);
      if (it == data_.end())
        std::fill_n(buffer + i * kSectorSize, kSectorSize, 0);
      else
        std::copy(it->second.begin(), it->second.end(), buffer + i * kSectorSize);
    }
    return true;
  }

  bool write_sectors(std::uint32_t lba, std::uint32_t count, const std::uint8_t* buffer) override {
    check_range(lba, count);
    if (before_write) before_write(lba, count);
    ++writes;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint8_t* s = buffer + i * kSectorSize;
      static const Sector zeros{};
      if (std::memcmp(s, zeros.data(), kSectorSize) == 0) {
        data_.erase(lba + i);
      } else {
        Sector& stored = data_[lba + i];
        std::copy(s, s + kSectorSize, stored.begin());
      }
    }
    return true;
  }

  Sector sector(std::uint32_t lba) const {
    const auto it = data_.find(lba);
    return it == data_.end() ? Sector{} : it->second;
  }
  void set_sector(std::uint32_t lba, const Sector& s) { data_[lba] = s; }
  // Fills the first `count` sectors, as an old card's content.
  void fill(std::uint8_t value, std::uint32_t count) {
    for (std::uint32_t lba = 0; lba < sectors_ && lba < count; ++lba) data_[lba].fill(value);
  }

  // Called before each write with its range; may throw to simulate a failure.
  std::function<void(std::uint32_t lba, std::uint32_t count)> before_write;
  int writes = 0;

 private:
  void check_range(std::uint32_t lba, std::uint32_t count) const {
    if (count == 0 || count > kMaxSectorsPerTransfer || std::uint64_t{lba} + count > sectors_) {
      ADD_FAILURE() << "transfer of " << count << " sectors at " << lba << " outside the card";
      throw std::out_of_range("transfer outside the card");
    }
  }
  std::uint32_t sectors_;
  std::map<std::uint32_t, Sector> data_;
};

}  // namespace plessa::test
