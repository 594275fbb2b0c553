// Bytes as a table page read from a card: the build-argument record and the
// BlockParams record must parse or be refused cleanly, and a record that is
// taken as fitting a geometry must describe bitmaps inside the block.
#include <cstddef>
#include <cstdint>
#include <span>

#include "cardsdk/base/error.h"
#include "cardsdk/flash/block_params.h"
#include "cardsdk/flash/build_argument_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  if (const auto arguments = plessa::parse_build_arguments(bytes)) {
    const auto again = plessa::encode_build_arguments(*arguments);
    if (!plessa::parse_build_arguments(again)) __builtin_trap();
  }
  try {
    const plessa::BlockParams params = plessa::decode_block_params(bytes);
    if (plessa::decode_block_params(plessa::encode_block_params(params)) != params) __builtin_trap();
    const plessa::FlashBlockGeometry geometries[] = {{2048, 1, 64, 2}, {4096, 1, 128, 4}, {4152, 2, 128, 8}};
    for (const auto& geometry : geometries) {
      if (!plessa::block_params_fit(params, geometry)) continue;
      const std::uint32_t end =
          params.pattern_bitmap_ordinals[0] + (params.pattern_count + 2u) * params.pages_per_bitmap;
      if (end > geometry.pages_per_block() || params.segment_entry_count == 0) __builtin_trap();
    }
  } catch (const plessa::CError&) {
  }
  return 0;
}
