/*
 * Recognises and builds the vendor-program download that a Kavix host writes at sector 0, and
 * reads or writes the placeholder programs it carries. is_download_block checks the size and both
 * markers, download_block_problem then checks the zero gap between them, and parse_vendor_program
 * reads the three text lines from the 4096 program bytes, which begin one sector in.
 * placeholder_program and download_block lay out these same bytes in the other direction,
 * producing the text and the nine-sector block that the parser and detector read.
 */
#include "sim/kavix_download.h"

#include <algorithm>
#include <cstring>

namespace qvsim {
namespace {

constexpr std::size_t sector_bytes = 512;
// The prefixes include the space, and what follows a prefix on its line is the whole value.
constexpr std::string_view kind_prefix = "kind: ";
constexpr std::string_view model_prefix = "model: ";

// The next "\n"-terminated line of `text` from `at`; nullopt without a newline.
std::optional<std::string_view> next_line(std::string_view text, std::size_t& at) {
  // The `at` position moves past the newline only when one is found, so an unterminated tail
  // leaves it unchanged: for "a\nb" from 0 this returns "a" with at = 2, and the next call returns
  // nullopt with at still 2.
  const std::size_t newline = text.find('\n', at);
  if (newline == std::string_view::npos) return std::nullopt;
  const std::string_view line = text.substr(at, newline - at);
  at = newline + 1;
  return line;
}

// The names live only in vendor_program_kind_name's switch, so each kind is looked up through it;
// the match is case-sensitive.
std::optional<VendorProgramKind> kind_from_name(std::string_view name) {
  for (const auto kind : {VendorProgramKind::get_uni_isp, VendorProgramKind::uni_access, VendorProgramKind::bad_blk})
    if (vendor_program_kind_name(kind) == name) return kind;
  return std::nullopt;
}

// A model is 1 to 32 ASCII letters or digits; "any" passes, while an empty model fails.
bool model_text_is_sound(std::string_view model) {
  return !model.empty() && model.size() <= 32 && std::all_of(model.begin(), model.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
}

}  // namespace

std::string_view vendor_program_kind_name(VendorProgramKind kind) {
  switch (kind) {
    case VendorProgramKind::get_uni_isp: return "GetUniISP";
    case VendorProgramKind::uni_access: return "UniAccess";
    case VendorProgramKind::bad_blk: return "BadBlk";
  }
  // The three enumerators all return above, so this line is reached only by a value outside them.
  return "?";
}

bool is_download_block(std::span<const std::uint8_t> data) {
  // The size is checked first, so the comparisons at 0 and at 505 (505 + 7 = 512) stay inside
  // `data`; a download needs 9 x 512 = 4608 bytes.
  if (data.size() < download_block_sectors * sector_bytes) return false;
  const auto at = [&](std::size_t offset, std::string_view marker) {
    return std::memcmp(data.data() + offset, marker.data(), marker.size()) == 0;
  };
  return at(0, download_marker) && at(download_reversed_marker_offset, download_marker_reversed);
}

std::string download_block_problem(std::span<const std::uint8_t> data) {
  // The gap covers bytes 7-504, from the end of the first marker to the reversed one, so `data`
  // needs at least 505 bytes, which is_download_block's size check covers.
  const auto gap = data.subspan(download_marker.size(), download_reversed_marker_offset - download_marker.size());
  const auto nonzero = std::find_if(gap.begin(), gap.end(), [](std::uint8_t b) { return b != 0; });
  if (nonzero == gap.end()) return {};
  // The position reported is absolute, so a first non-zero byte at gap index 3 is reported as byte
  // 10.
  return "download block byte " + std::to_string(download_marker.size() + (nonzero - gap.begin())) +
         " between the markers is not zero";
}

std::optional<VendorProgram> parse_vendor_program(std::span<const std::uint8_t> program, std::string& problem) {
  // Only the first 4096 bytes count, and a shorter span is parsed as it is.
  const std::size_t size = std::min(program.size(), vendor_program_bytes);
  const std::string_view text(reinterpret_cast<const char*>(program.data()), size);
  std::size_t at = 0;
  const auto first = next_line(text, at);
  // Lines end at '\n' only, so a "\r\n" text keeps '\r' in the line and fails this exact
  // comparison.
  if (!first || *first != placeholder_first_line) {
    problem = "not a vendor program this controller knows (no placeholder header)";
    return std::nullopt;
  }
  const auto kind_line = next_line(text, at);
  const auto model_line = next_line(text, at);
  if (!kind_line || !model_line || !kind_line->starts_with(kind_prefix) || !model_line->starts_with(model_prefix)) {
    problem = "vendor program without its kind and model lines";
    return std::nullopt;
  }
  const auto kind = kind_from_name(kind_line->substr(kind_prefix.size()));
  if (!kind) {
    problem = "vendor program of unknown kind '" + std::string(kind_line->substr(kind_prefix.size())) + "'";
    return std::nullopt;
  }
  const std::string_view model = model_line->substr(model_prefix.size());
  if (!model_text_is_sound(model)) {
    problem = "vendor program with an unreadable model '" + std::string(model) + "'";
    return std::nullopt;
  }
  const bool any = model == placeholder_any_model;
  // "any" is required for GetUniISP and refused for the other two kinds; for example, UniAccess
  // with "any" fails, and so does GetUniISP with "KX883R0M".
  if (any != (*kind == VendorProgramKind::get_uni_isp)) {
    problem = std::string(vendor_program_kind_name(*kind)) + " with model '" + std::string(model) + "'";
    return std::nullopt;
  }
  // Everything after the third newline up to byte 4096 must be zero, so a fourth line is also
  // refused.
  const auto rest = program.subspan(at, size - at);
  if (std::any_of(rest.begin(), rest.end(), [](std::uint8_t b) { return b != 0; })) {
    problem = "vendor program with bytes after its text";
    return std::nullopt;
  }
  return VendorProgram{*kind, std::string(model)};
}

std::vector<std::uint8_t> placeholder_program(const VendorProgram& program) {
  const std::string text = std::string(placeholder_first_line) + "\n" + std::string(kind_prefix) +
                           std::string(vendor_program_kind_name(program.kind)) + "\n" + std::string(model_prefix) +
                           program.model + "\n";
  // The text is cut at 4096 bytes by the min below, and the rest stays zero.
  std::vector<std::uint8_t> bytes(vendor_program_bytes, 0);
  std::memcpy(bytes.data(), text.data(), std::min(text.size(), bytes.size()));
  return bytes;
}

std::vector<std::uint8_t> download_block(std::span<const std::uint8_t> program_bytes) {
  // The block is 4608 zero bytes, so the gap between the markers stays zero and
  // download_block_problem finds nothing.
  std::vector<std::uint8_t> block(download_block_sectors * sector_bytes, 0);
  std::memcpy(block.data(), download_marker.data(), download_marker.size());
  std::memcpy(block.data() + download_reversed_marker_offset, download_marker_reversed.data(),
              download_marker_reversed.size());
  // Program bytes beyond 4096 are dropped, and shorter input leaves the remaining bytes zero.
  std::memcpy(block.data() + download_program_offset, program_bytes.data(),
              std::min(program_bytes.size(), vendor_program_bytes));
  return block;
}

}  // namespace qvsim
