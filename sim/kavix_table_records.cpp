#include "sim/kavix_table_records.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace qvsim {
namespace {

constexpr char build_argument_signature[] = "sBuildArg1sBuild";
constexpr char block_params_signature[] = "BlockParams";
constexpr std::size_t signature_bytes = 16;
constexpr std::size_t copies = 8;
constexpr std::array<unsigned, 8> check_weights = {23, 79, 31, 97, 127, 61, 41, 233};
constexpr unsigned check_base = 23293;
constexpr unsigned no_ordinal = 0xFFFF;

unsigned be16(std::span<const std::uint8_t> b, std::size_t at) { return unsigned(b[at]) << 8 | b[at + 1]; }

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
  for (unsigned k = 0; k < std::min<unsigned>(b[531], 8); ++k) p.good_segments.push_back(b[523 + k]);
  p.mark = b[533];
  p.record_ordinal = be16(b, 534);
  p.build_argument_ordinal = be16(b, 536);
  p.bitmap_first = be16(b, 538);
  p.set_a = be16(b, 554);
  p.set_b = be16(b, 556);
  p.units_per_bitmap = b[558];
  p.pages_per_bitmap = b[559];
  if (be16(b, 560) != no_ordinal) p.filler_first = be16(b, 560);
  p.filler_length = be16(b, 562);
  p.table_block = be16(b, 564);
  p.build_block = be16(b, 566);
  p.first_good_page = be16(b, 568);
  return p;
}

std::string kavix_table_json(const std::optional<KavixStoredTable>& table) {
  if (!table) return "null";
  const auto n = [](unsigned v) { return std::to_string(v); };
  std::string out = R"({"block":)" + n(table->block) + R"(,"page":)" + n(table->build_argument_page) +
                    R"(,"build_block":)" + n(table->build_block) + R"(,"block_params":)";
  if (!table->params) return out + "null}";
  const KavixBlockParams& p = *table->params;
  out += R"({"page":)" + n(*table->params_page) + R"(,"patterns":)" + n(p.patterns) + R"(,"good_segments":[)";
  for (std::size_t k = 0; k < p.good_segments.size(); ++k) {
    if (k) out += ',';
    out += n(p.good_segments[k]);
  }
  out += R"(],"mark":)" + n(p.mark) + R"(,"record_ordinal":)" + n(p.record_ordinal) +
         R"(,"build_argument_ordinal":)" + n(p.build_argument_ordinal) + R"(,"bitmap_first":)" + n(p.bitmap_first) +
         R"(,"set_a":)" + n(p.set_a) + R"(,"set_b":)" + n(p.set_b) + R"(,"units_per_bitmap":)" +
         n(p.units_per_bitmap) + R"(,"pages_per_bitmap":)" + n(p.pages_per_bitmap) + R"(,"filler_first":)" +
         (p.filler_first ? n(*p.filler_first) : "null") + R"(,"filler_length":)" + n(p.filler_length) +
         R"(,"table_block":)" + n(p.table_block) + R"(,"build_block":)" + n(p.build_block) +
         R"(,"first_good_page":)" + n(p.first_good_page) + "}}";
  return out;
}

}  // namespace qvsim
