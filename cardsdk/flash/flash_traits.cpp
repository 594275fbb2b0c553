/*
 * Loads a flash part's traits from the scrambled traits file and checks the numbers this layer
 * relies on. It then derives the block address space, die gap and plane mapping from them.
 * SetTraitWords stores the words only after they validate, then runs derive_address_space before
 * derive_plane_mapping, which needs the address space. plane_block, plane_of and group_of convert
 * between a block number and a group and plane pair using the two derived bit counts. Free
 * functions turn the spare bytes into an ECC class, and the class into correctable bits and a
 * controller mode code.
 */
#include "cardsdk/flash/flash_traits.h"

#include <algorithm>
#include <bit>

#include "cardsdk/base/error.h"
#include "cardsdk/flash/setting_range_error.h"
#include "cardsdk/settings/ini_file.h"
#include "cardsdk/settings/integer_text.h"
#include "cardsdk/settings/scramble.h"

namespace plessa {

namespace {

// Positions of the last ID byte in "xx xx xx xx xx xx".
constexpr std::size_t kLastIdByteText = 15;
constexpr unsigned kMaxBlocks = 0xFFFF;     // block numbers are 16-bit
constexpr unsigned kMaxSixteenBit = 0xFFFF;  // parameter sector fields
constexpr unsigned kMaxSegments = 0xFF;
constexpr unsigned kEccReserve = 6;
// Parts have a few planes; more would shift plane numbers out of a block
// number.
constexpr unsigned kMaxPlanes = 16;

// Floor of log2: 8 gives 3, 12 gives 3, and 0 gives 0.
unsigned lg(unsigned value) { return value == 0 ? 0 : static_cast<unsigned>(std::bit_width(value)) - 1; }

}  // namespace

unsigned ecc_class_of(unsigned spare_bytes, unsigned segments_per_page) {
  // Example: 224 spare bytes over 4 segments gives (224 - 6) / 4 = 54, which is above 41, so the
  // class is 42.
  const unsigned a = spare_bytes == 0 || segments_per_page == 0 ? 0 : (spare_bytes - kEccReserve) / segments_per_page;
  if (a > 83) return 84;
  if (a > 41) return 42;
  if (a < 28) return 0;
  return 28;
}

unsigned ecc_correctable_bits(unsigned ecc_class) {
  switch (ecc_class) {
    case 28: return 16;
    case 42: return 24;
    case 46: return 26;
    case 53: return 30;
    case 70: return 40;
    case 84: return 48;
    case 105: return 60;
    case 112: return 64;
    default: return 0;
  }
}

unsigned ecc_mode_code(unsigned ecc_class) {
  switch (ecc_class) {
    case 28: return 0;
    case 42: return 1;
    case 84: return 3;
    default: return 2;
  }
}

void CFlashTraits::LoadTraits(const std::wstring& flash_directory) {
  const std::wstring file = flash_directory + kTraitsFile;
  const CIniFile traits(file, kSettingsSeed);
  std::vector<std::wstring> words;
  try {
    words = traits.read_words(kTraitsSection, flash_id_key_, kTraitWords);
  } catch (const CError&) {
    // The retry overwrites the two hex digits at text offset 15 with "ff". A key shorter than 17
    // characters is retried unchanged.
    if (flash_id_key_.size() >= kLastIdByteText + 2) flash_id_key_.replace(kLastIdByteText, 2, L"ff");
    words = traits.read_words(kTraitsSection, flash_id_key_, kTraitWords);
  }
  SetTraitWords(words, file);
}

void CFlashTraits::SetTraitWords(const std::vector<std::wstring>& words, const std::wstring& file) {
  if (words.size() < kTraitWords) {
    throw_setting_out_of_range(file, kTraitsSection, flash_id_key_, L"word count",
                               static_cast<long long>(words.size()));
  }
  std::array<unsigned, kTraitNumbers> numbers{};
  // Only words 0-28 are converted to numbers; word 29 is the part name text and is kept as it is.
  for (std::size_t i = 0; i < kTraitNumbers; ++i) numbers[i] = static_cast<unsigned>(convert_to_integer(words[i]));
  const auto refuse = [&](const wchar_t* what, unsigned value) {
    throw_setting_out_of_range(file, kTraitsSection, flash_id_key_, what, value);
  };
  const unsigned blocks = numbers[trait::blocks];
  const unsigned pages = numbers[trait::pages_per_block];
  const unsigned segments = numbers[trait::segments_per_page];
  if (blocks == 0 || blocks > kMaxBlocks) refuse(L"blocks per device (word 2)", blocks);
  if (numbers[trait::dies] == 0 || numbers[trait::dies] > blocks) refuse(L"dies per device (word 1)", numbers[trait::dies]);
  if (pages == 0 || pages > kMaxSixteenBit) refuse(L"pages per block (word 3)", pages);
  // The segment count is bounded before the product is taken, so pages * segments cannot overflow.
  // For example, 256 pages with 255 segments gives 65280 and passes, while 512 pages with 255
  // segments fails.
  if (segments == 0 || segments > kMaxSegments || pages * segments > kMaxSixteenBit) {
    refuse(L"segments per page (word 4)", segments);
  }
  // Plane counts may not exceed the block address space or 16. For example, 3000 blocks give a
  // space of 4096, so 16 planes are allowed, and a 4-block part allows at most 4.
  const unsigned space = std::bit_ceil(blocks);
  const unsigned most_planes = std::min(space, kMaxPlanes);
  if (numbers[trait::program_planes] == 0 || numbers[trait::program_planes] > most_planes) {
    refuse(L"program planes (word 5)", numbers[trait::program_planes]);
  }
  if (numbers[trait::copy_back_planes] == 0 || numbers[trait::copy_back_planes] > most_planes) {
    refuse(L"copy-back planes (word 6)", numbers[trait::copy_back_planes]);
  }
  const unsigned spare = numbers[trait::spare_bytes];
  // Zero spare bytes is allowed and gives ECC class 0. A nonzero count below 6 is refused because
  // ecc_class_of subtracts 6 from it.
  if (spare != 0 && spare < kEccReserve) refuse(L"spare bytes per page (word 17)", spare);
  // Nothing is stored until every check has passed, so a refused entry leaves the previous words
  // and derived values in place.
  words_ = numbers;
  part_names_ = words[kTraitNumbers];
  derive_address_space();
  derive_plane_mapping();
}

std::vector<std::wstring> CFlashTraits::part_name_list() const {
  std::vector<std::wstring> names;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = part_names_.find(L'_', start);
    // The text is split at each "_", so "A_B" gives A and B. An empty text still yields one empty
    // name, so first_part_name's front() always has an element.
    names.push_back(part_names_.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
    if (end == std::wstring::npos) return names;
    start = end + 1;
  }
}

std::wstring CFlashTraits::first_part_name() const { return part_name_list().front(); }

void CFlashTraits::derive_address_space() {
  block_address_space_ = std::bit_ceil(blocks_per_device());
  // Example: 3000 blocks give a space of 4096 and a gap start of 3000 - 2048 = 952. A power-of-two
  // count such as 4096 gives 0.
  die_gap_start_ = std::has_single_bit(blocks_per_device()) ? 0 : blocks_per_device() - block_address_space_ / 2;
}

void CFlashTraits::derive_plane_mapping() {
  const unsigned space_bits = lg(block_address_space_);
  const unsigned copy_back_bits = lg(copy_back_planes());
  // Group bits are the address-space bits left after the copy-back plane bits. For example, a
  // space of 4096 (12 bits) with 4 copy-back planes gives 10.
  group_bits_ = space_bits > copy_back_bits ? space_bits - copy_back_bits : 0;
  // The interleave type sets how many low block-number bits carry the plane. Type 0 uses the
  // program plane bits, type 1 uses none, type 2 uses half the copy-back bits, and any other type
  // uses all of them.
  switch (word(trait::interleave_type)) {
    case 0: low_plane_bits_ = lg(program_planes()); break;
    case 1: low_plane_bits_ = 0; break;
    case 2: low_plane_bits_ = copy_back_bits / 2; break;
    default: low_plane_bits_ = copy_back_bits; break;
  }
}

unsigned CFlashTraits::plane_block(unsigned group, unsigned plane) const {
  const unsigned low_mask = (1u << low_plane_bits_) - 1;
  // With no low plane bits the plane sits just above the group bits. For example, group 5 and
  // plane 1 with 10 group bits give 5 + 1024 = 1029.
  if (low_plane_bits_ == 0) return group + (plane << group_bits_);
  // Example with 1 low bit and 10 group bits: group 5 and plane 3 give 10 + 1 + (2 << 10) = 2059.
  // For that block, plane_of gives back 3 and group_of gives back 5.
  return (group << low_plane_bits_) + (plane & low_mask) +
         ((plane & ~low_mask) << (group_bits_ + low_plane_bits_ - 1));
}

unsigned CFlashTraits::plane_of(unsigned block) const {
  const unsigned low_mask = (1u << low_plane_bits_) - 1;
  // The plane's high bits are taken from above the group and low bits, and its low bits from the
  // bottom of the block number.
  return ((block >> (low_plane_bits_ + group_bits_)) << low_plane_bits_) + (block & low_mask);
}

unsigned CFlashTraits::group_of(unsigned block) const {
  const unsigned group_mask = (1u << group_bits_) - 1;
  // The group lies between the low plane bits and the bits above the group.
  return (block >> low_plane_bits_) & group_mask;
}

}  // namespace plessa
