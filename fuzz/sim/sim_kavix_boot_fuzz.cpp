// The power-up boot of a Kavix card over any NAND contents: the input is a
// run of chunks (chip byte, block high, block low, then up to 1 KiB written
// to page 0 of that block); the first chunk starts with the System Entry
// marker so the reader goes on to the records it names. Nothing may crash,
// read out of bounds or loop without end.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "sim/kavix_card_system_boot.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const qvsim::NandPart part = *qvsim::find_nand_part("K9F2G08U0B");
  qvsim::KavixNand nand{};
  nand[0] = std::make_shared<qvsim::NandFlash>(part, 1, std::set<std::uint32_t>{5});
  nand[1] = std::make_shared<qvsim::NandFlash>(part);
  constexpr std::string_view marker = "tRamBoxQ5=";
  std::size_t at = 0;
  bool first = true;
  while (at + 3 <= size) {
    const unsigned chip = data[at] & 1;
    const std::uint32_t block = (std::uint32_t{data[at + 1]} << 8 | data[at + 2]) % part.blocks_per_chip;
    at += 3;
    const std::size_t n = std::min<std::size_t>(1024, size - at);
    std::vector<std::uint8_t> page(data + at, data + at + n);
    at += n;
    if (first) {
      page.resize(std::max(page.size(), marker.size()), 0);
      std::copy(marker.begin(), marker.end(), page.begin());
      first = false;
    }
    nand[chip]->program_page(std::uint64_t{block} * part.pages_per_block, page, {});
  }
  (void)qvsim::boot_kavix_card_system(nand, "KX883R0M");
  return 0;
}
