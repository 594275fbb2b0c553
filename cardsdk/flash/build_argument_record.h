#pragma once
// The build-argument record (96 bytes) at the head of a chip's table page:
// the block and page the controller firmware builds from, the good segment
// and the flash geometry. Every field after the 16-byte signature is kept 8
// times (copy k of a field at its offset + k) with two check bytes per copy,
// so the firmware can take any copy that survived.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace plessa {

inline constexpr std::size_t kBuildArgumentRecordSize = 96;
inline constexpr std::size_t kBuildArgumentCopies = 8;
inline constexpr char kBuildArgumentSignature[] = "sBuildArg1sBuild";

struct BuildArguments {
  std::uint16_t build_block = 0;
  std::uint16_t first_good_page = 0;
  std::uint8_t segment_byte = 0;   // twice the index of the first good segment
  std::uint8_t geometry_code = 0;  // parameter sector byte 1 of the chip
  std::uint8_t ecc_byte = 0;       // correctable bits, + 0x80 with trait word 20
  std::uint8_t mode_byte = 128;    // 160 in the flash's extended mode

  friend bool operator==(const BuildArguments&, const BuildArguments&) = default;
};

using BuildArgumentRecord = std::array<std::uint8_t, kBuildArgumentRecordSize>;

BuildArgumentRecord encode_build_arguments(const BuildArguments& arguments);

// The fields of the first copy whose check bytes hold, or nothing when the
// bytes are short, the signature differs or no copy checks out.
std::optional<BuildArguments> parse_build_arguments(std::span<const std::uint8_t> bytes);

}  // namespace plessa
