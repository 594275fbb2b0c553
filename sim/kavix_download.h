#pragma once
// The vendor-program download of a Kavix controller: a write of at least nine
// sectors to sector 0 whose first sector carries the markers "VORLIKA" (byte
// 0) and "AKILROV" (byte 505); the eight sectors after it are the first 4096
// bytes of the program.
//
// The programs in the factory kit are placeholders of exactly 4096 bytes: a
// text of three lines, then zero bytes to the end:
//   Kavix vendor program placeholder\n
//   kind: UniAccess\n              (GetUniISP, UniAccess or BadBlk)
//   model: KX883R0M\n              (the model folder; "any" for GetUniISP)
// The simulated controller runs a placeholder as the program of its kind and
// refuses one made for another controller model.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qvsim {

inline constexpr std::size_t download_block_sectors = 9;
inline constexpr std::size_t vendor_program_bytes = 4096;
inline constexpr std::string_view download_marker = "VORLIKA";
inline constexpr std::string_view download_marker_reversed = "AKILROV";
inline constexpr std::size_t download_reversed_marker_offset = 505;
inline constexpr std::size_t download_program_offset = 512;
inline constexpr std::string_view placeholder_first_line = "Kavix vendor program placeholder";
inline constexpr std::string_view placeholder_any_model = "any";

enum class VendorProgramKind { get_uni_isp, uni_access, bad_blk };

// "GetUniISP", "UniAccess", "BadBlk".
std::string_view vendor_program_kind_name(VendorProgramKind kind);

struct VendorProgram {
  VendorProgramKind kind = VendorProgramKind::get_uni_isp;
  std::string model;  // the model folder, or "any"
};

// True when `data` (sectors written at sector 0) is a download: at least
// nine sectors, the first carrying both markers.
bool is_download_block(std::span<const std::uint8_t> data);
// What is wrong with the fixed part of a download block beyond its markers
// (bytes 7-504 must be zero); empty when nothing is.
std::string download_block_problem(std::span<const std::uint8_t> data);

// Reads the placeholder program at the start of `program` (the 4096 bytes of
// a download block, or a kit file). Fills `problem` and returns nullopt when
// it is no placeholder: wrong first line, unknown kind, a model that is
// missing, "any" for a kind that has a model folder, or a non-zero byte
// after the text.
std::optional<VendorProgram> parse_vendor_program(std::span<const std::uint8_t> program, std::string& problem);

// The 4096 bytes of the placeholder for `program`.
std::vector<std::uint8_t> placeholder_program(const VendorProgram& program);

// The download block a host would write for `program_bytes` (its first 4096
// bytes; shorter input is padded with zeros): nine sectors.
std::vector<std::uint8_t> download_block(std::span<const std::uint8_t> program_bytes);

}  // namespace qvsim
