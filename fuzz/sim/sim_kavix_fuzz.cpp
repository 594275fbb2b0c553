// A Kavix card fed with any sequence of host transfers: each step takes a
// control byte (bit 0: read or write; bits 1-3: sector count - 1; bit 4:
// sector 0 or 1) and, for a write, its sectors from the input (a download
// block when bit 5 is set, so the program parser sees the rest). Nothing may
// crash, read out of bounds or grow without end.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/kavix_card.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qvsim::KavixSpec spec;
  spec.chips[0] = qvsim::nand_parts().front();
  spec.timing_unit_us = 0;  // no sleeping while fuzzing
  qvsim::KavixCard card(spec);
  std::size_t at = 0;
  while (at < size) {
    const std::uint8_t control = data[at++];
    const std::uint32_t sectors = ((control >> 1) & 7) + 1;
    const qvsim::CardRequest request{0, 0, (control & 0x10) ? 1u : 0u, (control & 0x20) ? 9u : sectors};
    std::vector<std::uint8_t> buffer(std::size_t{request.length} * qvsim::sector_size, 0);
    if (control & 1) {
      card.read(request, buffer);
    } else {
      const std::size_t n = std::min(buffer.size(), size - at);
      std::copy_n(data + at, n, buffer.begin());
      at += n;
      if (control & 0x20) {
        const auto block = qvsim::download_block(buffer);
        card.write(request, block);
      } else {
        card.write(request, buffer);
      }
    }
    card.take_note();
  }
  (void)card.state_json();
  return 0;
}
