/*
 * Gathers the System Entry fields from the flash description, settings and a built layout into one
 * SystemEntryFields value. Most fields are copied or narrowed to a byte; the helpers here choose
 * the rest: which page bit map comes first, the maker option, the speed byte by zone 0's type
 * times trait word 6, and the group page values. Block addresses and the bank mode come from the
 * CSystemBlock, so the layout must be built before this is called.
 */
#include "cardsdk/cardsys/system_entry_fields.h"

#include <algorithm>
#include <bit>

#include "cardsdk/flash/flash_traits.h"

namespace plessa {
namespace {

constexpr const wchar_t* kGroupPageFlashId = L"ec d7 98 ca 54 ff";

PageBitMap bit_map_bytes(const std::vector<std::uint8_t>& bytes) {
  PageBitMap out;
  // Bytes beyond the input stay 0xFF; input bytes beyond the map are dropped.
  out.fill(0xFF);
  std::copy_n(bytes.begin(), std::min(bytes.size(), out.size()), out.begin());
  return out;
}

// Counts set bits over all bytes, so {0xFF, 0x0F} gives 12.
unsigned set_bits(const std::vector<std::uint8_t>& bytes) {
  unsigned count = 0;
  for (std::uint8_t b : bytes) count += static_cast<unsigned>(std::popcount(b));
  return count;
}

// Reads only the first byte: each set bit's index goes into the next slot, so 0x05 gives {0, 2, 0,
// ...}, with unused slots left 0.
std::array<std::uint8_t, 8> first_good_segments(const std::vector<std::uint8_t>& segments) {
  std::array<std::uint8_t, 8> out{};
  std::size_t n = 0;
  for (unsigned bit = 0; bit < 8 && !segments.empty(); ++bit)
    if (segments[0] >> bit & 1) out[n++] = static_cast<std::uint8_t>(bit);
  return out;
}

std::uint8_t maker_option(const SystemEntryInputs& in) {
  // Needs trait flag 12 or 13; then maker 0x2C gives 2, 0x98 or 0xAD gives 1, and any other maker
  // 0.
  if (!in.flash.traits_flag(13) && !in.flash.traits_flag(12)) return 0;
  if (in.flash.maker_code == 0x2C) return 2;
  if (in.flash.maker_code == 0x98 || in.flash.maker_code == 0xAD) return 1;
  return 0;
}

std::uint8_t speed_by_planes(const SystemEntryInputs& in) {
  // A type-2 zone with trait word 6 of 2 gives 4 and so entry 7; products other than 1, 2 and 4
  // use entry 8.
  switch (in.zone0_type * in.flash.traits_word(6)) {
    case 1: return static_cast<std::uint8_t>(in.speed.entries[5]);
    case 2: return static_cast<std::uint8_t>(in.speed.entries[6]);
    case 4: return static_cast<std::uint8_t>(in.speed.entries[7]);
    default: return static_cast<std::uint8_t>(in.speed.entries[8]);
  }
}

bool test_pages_replace_map(const SystemEntryInputs& in) {
  // The test pages replace the first page bit map only without the page map flag, and then only
  // with an extended hardware ID or, on the flash ID named above, group page A set to 1.
  return !in.page_map_flag &&
         (in.extended_hw_id || (in.fw_in_group_page_a == 1 && in.flash.id_text == kGroupPageFlashId));
}

}  // namespace

std::uint32_t firmware_variant(const SystemEntryInputs& in) noexcept {
  const auto present = std::count_if(in.chips.begin(), in.chips.end(), [](const auto& c) { return c.present; });
  // Trait 28 only with the mode flag and exactly one present chip, otherwise trait 27.
  return in.mode_flag && present == 1 ? in.flash.traits[28] : in.flash.traits[27];
}

std::array<std::uint16_t, 3> group_page_values(const SystemEntryInputs& in, std::uint16_t good_pages) {
  // Fewer than four values is the file's "Group Page A Error.", which the
  // System Entry absorbs by taking the defaults.
  if (in.pages_per_block == good_pages && in.group_page_a && in.group_page_a->size() >= 4) {
    const auto& v = *in.group_page_a;
    return {static_cast<std::uint16_t>(v[0]), static_cast<std::uint16_t>(v[1]), static_cast<std::uint16_t>(v[2])};
  }
  // Defaults are 1, good_pages - 1 and 1, so 256 good pages give {1, 255, 1}; the settings' values
  // are used only when every page of the block is good.
  return {1, static_cast<std::uint16_t>(good_pages - 1), 1};
}

SystemEntryFields system_entry_fields(const SystemEntryInputs& in, const CSystemBlock& layout) {
  SystemEntryFields f;
  f.ecc_mode = ecc_mode_constant(in.parity_bytes);
  f.first_page_bit_map = bit_map_bytes(in.page_bit_map);
  if (test_pages_replace_map(in)) f.first_page_bit_map = bit_map_bytes(in.pages_to_test);
  f.good_segments = first_good_segments(in.segment_bit_map);
  // Per-chip arrays follow in.chips; absent chips get the absent maker class and geometry code 0.
  for (std::size_t j = 0; j < in.chips.size(); ++j) {
    f.maker_classes[j] = in.chips[j].present ? maker_code_class(in.chips[j].maker) : kAbsentChipMakerClass;
    f.geometry_codes[j] = in.chips[j].present ? geometry_code(in.pages_per_block, in.row_bytes, in.page_kib) : 0;
  }
  // good_pages counts the page map's set bits; group_page_values below depends on it, so it must
  // be set first.
  f.good_pages = static_cast<std::uint16_t>(set_bits(in.page_bit_map));
  f.good_segment_count = static_cast<std::uint8_t>(set_bits(in.segment_bit_map));
  f.reference_chip = in.reference_chip;
  f.extended_hw_id = in.extended_hw_id;
  // Packs three inputs as 4a + 2b + c, with b being trait flag 22; with each input 0 or 1, the
  // values 1, set and 1 give 7.
  f.controller_options = static_cast<std::uint8_t>(in.samsung_data_reg_cmd * 4 + 2 * (in.flash.traits_flag(22) ? 1 : 0) +
                                                   in.code_bank_verification);
  f.mode_flag = in.mode_flag;
  f.power_on_init = in.power_on_init;
  f.traits20 = static_cast<std::uint8_t>(in.flash.traits_word(20));
  f.power_fail_retry = static_cast<std::uint8_t>(in.power_fail_retry);
  f.sd_cid = in.sd_cid;
  f.system_entry_block = layout.system_entry();
  f.bank_mode = bank_mode(layout.bank_packed(), in.page_map_flag, layout.bank_count());
  f.bank_code = layout.bank_code();
  f.sub_system_root = layout.sub_system_root();
  f.debug_mode = static_cast<std::uint8_t>(in.debug_mode);
  f.firmware_variant = firmware_variant(in);
  f.traits5 = static_cast<std::uint8_t>(in.flash.traits_word(5));
  f.traits6 = static_cast<std::uint8_t>(in.flash.traits_word(6));
  f.traits7 = static_cast<std::uint8_t>(in.flash.traits_word(7));
  f.maker_option = maker_option(in);
  f.ecc_bits = static_cast<std::uint8_t>(ecc_correctable_bits(in.parity_bytes));
  // Zero with the mode flag; otherwise trait word 19 times 128 narrowed to a byte, so 1 gives 0x80
  // and 2 gives 0.
  f.byte274 = in.mode_flag ? 0 : static_cast<std::uint8_t>(in.flash.traits_word(19) * 128);
  // SCR index above 2 selects entry 4, otherwise entry 3.
  f.speed_by_scr = static_cast<std::uint8_t>(in.scr_index > 2 ? in.speed.entries[4] : in.speed.entries[3]);
  f.cell_type = static_cast<std::uint8_t>(in.flash.traits_word(0));
  f.speed_by_planes = speed_by_planes(in);
  f.group_page = group_page_values(in, f.good_pages);
  // With the page map flag the test page map repeats the page bit map; without it, it holds the
  // pages to test.
  f.test_page_map = in.page_map_flag ? bit_map_bytes(in.page_bit_map) : bit_map_bytes(in.pages_to_test);
  f.read_retry_control = in.read_retry.control;
  f.read_retry_table = in.read_retry.table;
  return f;
}

}  // namespace plessa
