#pragma once
// A plain SD/MMC card: a sparse store of 512-byte sectors (never-written
// sectors read as zero), addressed by the sector set with SET_DATA_ADDRESS.

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

#include "sim/card.h"
#include "sim/faults.h"

namespace qvsim {

class SdCard : public Card {
 public:
  explicit SdCard(std::uint64_t sector_count = 8ull << 21);  // 8 GiB by default

  std::uint32_t init(const CardRequest& request) override;
  std::uint32_t write(const CardRequest& request, std::span<const std::uint8_t> data) override;
  bool read(const CardRequest& request, std::span<std::uint8_t> out) override;

  std::uint64_t sector_count() const { return sector_count_; }
  unsigned init_count() const;
  std::optional<unsigned> last_init_parameter() const;
  // Sector contents, for tests.
  std::vector<std::uint8_t> sectors(std::uint64_t first, std::uint32_t count) const;
  void put_sectors(std::uint64_t first, std::span<const std::uint8_t> data);
  // A card with bad sectors of its own, whoever reaches it (a device's SD
  // operations or a card reader), for in-process fault tests. The plan of
  // the device in front of the card (FaultPlan::sd) holds the same faults
  // as the command line gives them.
  void set_faults(SdFaults faults);
  // Sectors whose writes fail (status 1).
  void set_failing_sectors(std::set<std::uint64_t> sectors);
  // Sectors whose reads come back with the first byte's bits inverted: on
  // every read (`times` 0), or on the first `times` reads of each sector.
  void set_corrupt_read_sectors(std::set<std::uint64_t> sectors, unsigned times = 0);
  std::size_t allocated_sectors() const;

 protected:
  void store(std::uint64_t first, std::span<const std::uint8_t> data);
  void load(std::uint64_t first, std::span<std::uint8_t> out) const;

 private:
  const std::uint64_t sector_count_;
  mutable std::mutex mutex_;
  // Sectors in runs of 64 (32 KiB chunks) by chunk index.
  std::unordered_map<std::uint64_t, std::vector<std::uint8_t>> chunks_;
  SdFaults faults_;
  unsigned init_count_ = 0;
  std::optional<unsigned> last_init_parameter_;
};

}  // namespace qvsim
