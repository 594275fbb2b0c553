/*
 * Recognizes the two records that the firmware reads from a stored table's pages, and renders a
 * found table as JSON; find_table_locked uses the first two functions to scan 1-KiB units.
 * kavix_build_argument_block checks the 16-byte signature and then takes the first of eight copies
 * whose check bytes match. decode_kavix_block_params checks an 11-byte prefix and reads fields at
 * fixed big-endian offsets. Both give nothing for short or unsigned input.
 */
#include "sim/kavix_table_records.h"

#include "sim/json_text.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace qvsim {
namespace {

constexpr char build_argument_signature[] = "sBuildArg1sBuild";
constexpr char block_params_signature[] = "BlockParams";
// Only these 16 bytes are compared, so the signature's terminating zero is never matched.
constexpr std::size_t signature_bytes = 16;
constexpr std::size_t copies = 8;
constexpr std::array<unsigned, 8> check_weights = {23, 79, 31, 97, 127, 61, 41, 233};
constexpr unsigned check_base = 23293;
constexpr unsigned no_ordinal = 0xFFFF;

unsigned be16(std::span<const std::uint8_t> b, std::size_t at) { return unsigned(b[at]) << 8 | b[at + 1]; }

// Field f of copy k sits at byte 16 + 8f + k, and its check bytes sit at 80 + k and 88 + k, which
// fills the 96 bytes. With all field bytes zero, v is 23293 (0x5AFD), so byte 80 + k must be 0x5A
// and byte 88 + k must be 0xFD xor the complement of signature byte k.
bool copy_checks(std::span<const std::uint8_t> b, std::size_t k) {
  unsigned v = check_base;
  for (std::size_t f = 0; f < check_weights.size(); ++f) v += check_weights[f] * b[signature_bytes + 8 * f + k];
  return b[80 + k] == ((v >> 8) & 0xFF) && b[88 + k] == ((v ^ ~unsigned(b[k])) & 0xFF);
}

}  // namespace

std::optional<unsigned> kavix_build_argument_block(std::span<const std::uint8_t> b) {
  if (b.size() < kavix_build_argument_bytes) return std::nullopt;
  if (std::memcmp(b.data(), build_argument_signature, signature_bytes) != 0) return std::nullopt;
  for (std::size_t k = 0; k < copies; ++k)
    if (copy_checks(b, k)) return unsigned(b[16 + k]) << 8 | b[24 + k];
  return std::nullopt;
}

std::optional<KavixBlockParams> decode_kavix_block_params(std::span<const std::uint8_t> b) {
  if (b.size() < kavix_block_params_bytes) return std::nullopt;
  if (std::memcmp(b.data(), block_params_signature, 11) != 0) return std::nullopt;
  KavixBlockParams p;
  p.patterns = b[532];
  // The count at byte 531 is capped at 8, so the entries (523-530) never reach the count byte.
  for (unsigned k = 0; k < std::min<unsigned>(b[531], 8); ++k) p.good_segments.push_back(b[523 + k]);
  p.mark = b[533];
  p.record_ordinal = be16(b, 534);
  p.build_argument_ordinal = be16(b, 536);
  p.bitmap_first = be16(b, 538);
  p.set_a = be16(b, 554);
  p.set_b = be16(b, 556);
  p.units_per_bitmap = b[558];
  p.pages_per_bitmap = b[559];
  // 0xFFFF means there is no filler run, which leaves filler_first empty and makes it null in the
  // JSON.
  if (be16(b, 560) != no_ordinal) p.filler_first = be16(b, 560);
  p.filler_length = be16(b, 562);
  p.table_block = be16(b, 564);
  p.build_block = be16(b, 566);
  p.first_good_page = be16(b, 568);
  return p;
}

std::string kavix_table_json(const std::optional<KavixStoredTable>& table) {
  // The literal "null" parses back to JSON null in the chip object.
  if (!table) return "null";
  JsonObject out;
  out["block"] = table->block;
  out["page"] = table->build_argument_page;
  out["build_block"] = table->build_block;
  out["block_params"] = nullptr;
  if (table->params) {
    const KavixBlockParams& p = *table->params;
    JsonObject params;
    // This assumes params_page is set whenever params is, as find_table_locked sets both together.
    params["page"] = *table->params_page;
    params["patterns"] = p.patterns;
    params["good_segments"] = p.good_segments;
    params["mark"] = p.mark;
    params["record_ordinal"] = p.record_ordinal;
    params["build_argument_ordinal"] = p.build_argument_ordinal;
    params["bitmap_first"] = p.bitmap_first;
    params["set_a"] = p.set_a;
    params["set_b"] = p.set_b;
    params["units_per_bitmap"] = p.units_per_bitmap;
    params["pages_per_bitmap"] = p.pages_per_bitmap;
    params["filler_first"] = p.filler_first ? JsonObject(*p.filler_first) : JsonObject(nullptr);
    params["filler_length"] = p.filler_length;
    params["table_block"] = p.table_block;
    params["build_block"] = p.build_block;
    params["first_good_page"] = p.first_good_page;
    out["block_params"] = std::move(params);
  }
  return json_line(out);
}

}  // namespace qvsim
