#pragma once
// A set of flash blocks: per chip position, a list of block numbers in the
// order they were added (failed erases, blocks set aside for the card
// system builder). Chips without blocks have no entry.

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace plessa {

class CFlashBlock {
 public:
  using Blocks = std::vector<std::uint16_t>;

  // A chip position past 3 throws CError -1 "Invalid chip position.".
  void add(unsigned chip, std::uint16_t block);
  // The chip's blocks (empty when it has none).
  const Blocks& blocks(unsigned chip) const;
  bool contains(unsigned chip, std::uint16_t block) const;
  const std::map<unsigned, Blocks>& chips() const noexcept { return chips_; }

  // The number of block numbers over all chips.
  std::size_t block_count() const noexcept;
  bool empty() const noexcept { return chips_.empty(); }
  void clear() noexcept { chips_.clear(); }

  friend bool operator==(const CFlashBlock&, const CFlashBlock&) = default;

 private:
  std::map<unsigned, Blocks> chips_;
};

}  // namespace plessa
