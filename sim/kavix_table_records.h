#pragma once
// The records of a stored bad block table as the controller firmware reads
// them from its own pages: the build-argument record that marks the table
// page (signature "sBuildArg1sBuild", eight copies of each field with two
// check bytes per copy) and the BlockParams record (579 bytes, big-endian)
// that says where the bitmaps lie.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qvsim {

struct KavixBlockParams {
  unsigned patterns = 0;
  std::vector<unsigned> good_segments;  // segment indices
  unsigned mark = 0;
  unsigned record_ordinal = 0;
  unsigned build_argument_ordinal = 0;
  unsigned bitmap_first = 0;
  unsigned set_a = 0;
  unsigned set_b = 0;
  unsigned units_per_bitmap = 0;
  unsigned pages_per_bitmap = 0;
  std::optional<unsigned> filler_first;
  unsigned filler_length = 0;
  unsigned table_block = 0;
  unsigned build_block = 0;
  unsigned first_good_page = 0;
};

// A table the firmware found on a chip.
struct KavixStoredTable {
  unsigned block = 0;
  unsigned build_argument_page = 0;
  unsigned build_argument_segment = 0;
  unsigned build_block = 0;  // from the build-argument record
  std::optional<unsigned> params_page;
  unsigned params_segment = 0;
  std::optional<KavixBlockParams> params;
};

inline constexpr std::size_t kavix_build_argument_bytes = 96;
inline constexpr std::size_t kavix_block_params_bytes = 579;

// Whether the bytes begin with a build-argument record of which at least one
// copy passes its check bytes; gives that copy's build block.
std::optional<unsigned> kavix_build_argument_block(std::span<const std::uint8_t> bytes);
// The BlockParams record at the head of the bytes, or nothing when they are
// short or not signed "BlockParams".
std::optional<KavixBlockParams> decode_kavix_block_params(std::span<const std::uint8_t> bytes);

// {"block":..,"page":..,"build_block":..,"block_params":{..}} or null.
std::string kavix_table_json(const std::optional<KavixStoredTable>& table);

}  // namespace qvsim
