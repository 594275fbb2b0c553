#pragma once
// The capabilities of a flash part: the 30 words of its FlashTraits.ini
// entry (words 0-28 numbers, word 29 the "_"-joined part names) and the
// values derived from them (block address space, die gap, plane mapping,
// ECC class).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace plessa {

inline constexpr std::size_t kTraitWords = 30;
inline constexpr std::size_t kTraitNumbers = 29;

// Word numbers of the traits this layer reads itself.
namespace trait {
inline constexpr std::size_t cell_type = 0;
inline constexpr std::size_t dies = 1;
inline constexpr std::size_t blocks = 2;
inline constexpr std::size_t pages_per_block = 3;
inline constexpr std::size_t segments_per_page = 4;
inline constexpr std::size_t program_planes = 5;
inline constexpr std::size_t copy_back_planes = 6;
inline constexpr std::size_t interleave_type = 7;
inline constexpr std::size_t multi_plane_erase = 15;
inline constexpr std::size_t spare_bytes = 17;
inline constexpr std::size_t parameter_flag = 22;
}  // namespace trait

// The ECC class of a spare area: a = (spare - 6) / segments (0 for no
// spare); 84 above 83, 42 above 41, 0 below 28, else 28.
unsigned ecc_class_of(unsigned spare_bytes, unsigned segments_per_page);
// Correctable bits of an ECC class (28 -> 16 ... 112 -> 64, other -> 0).
unsigned ecc_correctable_bits(unsigned ecc_class);
// The controller's ECC mode code: 28 -> 0, 42 -> 1, 84 -> 3, other -> 2.
unsigned ecc_mode_code(unsigned ecc_class);

class CFlashTraits {
 public:
  static constexpr const wchar_t* kTraitsFile = L"\\FlashTraits.ini";
  static constexpr const wchar_t* kTraitsSection = L"Traits";

  CFlashTraits() = default;
  virtual ~CFlashTraits() = default;

  // Reads the part's entry from FlashTraits.ini (scrambled) in
  // `flash_directory`, keyed by the flash ID text; when that read fails the
  // text's last byte becomes "ff" and it is read once more (the text keeps
  // the change even when the second read fails too).
  void LoadTraits(const std::wstring& flash_directory);
  // Takes the 30 words of an entry; `file` and the current flash ID text name
  // the entry in messages. Values this layer would divide by or that would
  // overrun the parameter sector fail with a CError naming the key.
  void SetTraitWords(const std::vector<std::wstring>& words, const std::wstring& file);

  const std::wstring& flash_id_key() const noexcept { return flash_id_key_; }
  unsigned word(std::size_t index) const { return words_.at(index); }
  bool flag(std::size_t index) const { return words_.at(index) != 0; }
  const std::wstring& part_names() const noexcept { return part_names_; }
  // The first "_"-separated name: the part's key in FlashTiming.ini.
  std::wstring first_part_name() const;
  std::vector<std::wstring> part_name_list() const;

  unsigned cell_type() const { return word(trait::cell_type); }
  unsigned dies() const { return word(trait::dies); }
  unsigned blocks_per_device() const { return word(trait::blocks); }
  unsigned pages_per_block() const { return word(trait::pages_per_block); }
  unsigned segments_per_page() const { return word(trait::segments_per_page); }
  unsigned program_planes() const { return word(trait::program_planes); }
  unsigned copy_back_planes() const { return word(trait::copy_back_planes); }
  unsigned spare_bytes() const { return word(trait::spare_bytes); }

  // The smallest power of two not below the blocks per device.
  unsigned block_address_space() const noexcept { return block_address_space_; }
  // blocks - space / 2 when the block count is not a power of two, else 0.
  unsigned die_gap_start() const noexcept { return die_gap_start_; }
  // Whether blocks are laid out per die with a gap between the dies.
  bool has_die_gap() const { return dies() > 1 && die_gap_start_ != 0; }
  // The gap as the block map sees it: (space - blocks) / 2 blocks from
  // blocks / 2.
  unsigned map_gap_first_block() const { return blocks_per_device() / 2; }
  unsigned map_gap_length() const { return (block_address_space_ - blocks_per_device()) / 2; }

  // Plane address mapping.
  unsigned low_plane_bits() const noexcept { return low_plane_bits_; }
  unsigned group_bits() const noexcept { return group_bits_; }
  unsigned plane_block(unsigned group, unsigned plane) const;
  unsigned plane_of(unsigned block) const;
  unsigned group_of(unsigned block) const;

  unsigned ecc_class() const { return ecc_class_of(spare_bytes(), segments_per_page()); }

 protected:
  std::wstring flash_id_key_;

 private:
  void derive_address_space();
  void derive_plane_mapping();

  std::array<unsigned, kTraitNumbers> words_{};
  std::wstring part_names_;
  unsigned block_address_space_ = 0;
  unsigned die_gap_start_ = 0;
  unsigned low_plane_bits_ = 0;
  unsigned group_bits_ = 0;
};

}  // namespace plessa
