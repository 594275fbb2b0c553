/*
 * Encodes the build arguments into a signed record that stores each field once per copy, with byte
 * k of every field belonging to copy k, plus two check bytes per copy. Parsing accepts the first
 * copy whose check bytes match, so the record still parses while one copy is intact.
 */
#include "cardsdk/flash/build_argument_record.h"

#include <algorithm>
#include <cstring>

namespace plessa {
namespace {

constexpr std::size_t kSignatureSize = 16;
// Each field takes eight bytes, one per copy, so the fields sit eight apart from byte 16 and the
// check bytes follow at 80 and 88.
constexpr std::size_t kBuildBlockHigh = 16, kBuildBlockLow = 24, kPageHigh = 32, kPageLow = 40, kSegment = 48,
                      kGeometry = 56, kEcc = 64, kMode = 72, kCheckHigh = 80, kCheckLow = 88;

// The weights of the copy's field bytes 16, 24, ..., 72 in its check value.
constexpr std::array<std::uint32_t, 8> kCheckWeights = {23, 79, 31, 97, 127, 61, 41, 233};
constexpr std::uint32_t kCheckBase = 23293;

std::uint32_t check_value(std::span<const std::uint8_t> record, std::size_t copy) {
  std::uint32_t v = kCheckBase;
  // Sums the copy's eight field bytes from bytes 16 through 79, which leaves the check bytes out;
  // with all-zero fields v is 23293.
  for (std::size_t f = 0; f < kCheckWeights.size(); ++f) v += kCheckWeights[f] * record[kSignatureSize + 8 * f + copy];
  return v;
}

std::uint8_t check_high(std::span<const std::uint8_t> record, std::size_t copy) {
  // Takes bits 8..15 only; e.g. 23293 gives 90.
  return static_cast<std::uint8_t>(check_value(record, copy) >> 8 & 0xFF);
}

std::uint8_t check_low(std::span<const std::uint8_t> record, std::size_t copy) {
  // The low byte is also mixed with the complemented signature byte at the copy's index.
  return static_cast<std::uint8_t>((check_value(record, copy) ^ ~std::uint32_t{record[copy]}) & 0xFF);
}

}  // namespace

BuildArgumentRecord encode_build_arguments(const BuildArguments& a) {
  BuildArgumentRecord r{};
  std::memcpy(r.data(), kBuildArgumentSignature, kSignatureSize);
  for (std::size_t k = 0; k < kBuildArgumentCopies; ++k) {
    r[kBuildBlockHigh + k] = static_cast<std::uint8_t>(a.build_block >> 8);
    r[kBuildBlockLow + k] = static_cast<std::uint8_t>(a.build_block);
    r[kPageHigh + k] = static_cast<std::uint8_t>(a.first_good_page >> 8);
    r[kPageLow + k] = static_cast<std::uint8_t>(a.first_good_page);
    r[kSegment + k] = a.segment_byte;
    r[kGeometry + k] = a.geometry_code;
    r[kEcc + k] = a.ecc_byte;
    r[kMode + k] = a.mode_byte;
  }
  // Runs after every field is written, since each check reads the finished field bytes.
  for (std::size_t k = 0; k < kBuildArgumentCopies; ++k) {
    r[kCheckHigh + k] = check_high(r, k);
    r[kCheckLow + k] = check_low(r, k);
  }
  return r;
}

std::optional<BuildArguments> parse_build_arguments(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kBuildArgumentRecordSize) return std::nullopt;
  if (!std::equal(bytes.begin(), bytes.begin() + kSignatureSize, kBuildArgumentSignature)) return std::nullopt;
  for (std::size_t k = 0; k < kBuildArgumentCopies; ++k) {
    // A copy that fails either check byte is skipped for the next one.
    if (bytes[kCheckHigh + k] != check_high(bytes, k) || bytes[kCheckLow + k] != check_low(bytes, k)) continue;
    BuildArguments a;
    a.build_block = static_cast<std::uint16_t>(bytes[kBuildBlockHigh + k] << 8 | bytes[kBuildBlockLow + k]);
    a.first_good_page = static_cast<std::uint16_t>(bytes[kPageHigh + k] << 8 | bytes[kPageLow + k]);
    a.segment_byte = bytes[kSegment + k];
    a.geometry_code = bytes[kGeometry + k];
    a.ecc_byte = bytes[kEcc + k];
    a.mode_byte = bytes[kMode + k];
    return a;
  }
  return std::nullopt;
}

}  // namespace plessa
