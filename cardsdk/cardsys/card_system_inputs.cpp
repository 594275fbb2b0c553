/*
 * Gathers what the card system needs from a CardSystemSource and a flash description: the context
 * it is built from, the record inputs with the Bank Code firmware, and how the page writes address
 * blocks. Most values come from the reference chip's block map patterns, the merged settings and
 * files under the configuration root's Flash folder (the pages to test, BadBlockTest.ini, the read
 * retry table). The page-map flag comes from page_map_flag_of. The context, the System Entry
 * inputs, the Seq Write Table maps and the page writes all take it from there, so all four agree.
 * card_system_record_inputs reads the firmware last, after its other checks, and leaves the bytes
 * in the caller's vector.
 */
#include "cardsdk/cardsys/card_system_inputs.h"

#include <algorithm>
#include <bit>
#include <optional>

#include "cardsdk/base/error.h"
#include "cardsdk/cardsys/bank_code.h"
#include "cardsdk/cardsys/read_retry.h"
#include "cardsdk/cardsys/scr.h"
#include "cardsdk/cardsys/system_entry_fields.h"
#include "cardsdk/flash/pages_to_test.h"
#include "cardsdk/settings/scramble.h"

namespace plessa {
namespace {

constexpr const wchar_t* kFlashFolder = L"\\Flash";
constexpr const wchar_t* kReadRetryFile = L"\\ReadRetryTable.ini";
// Flash id text of the one part whose firmware may sit in a page group; it is compared as text
// with the description's id_text.
constexpr const wchar_t* kGroupPageFlashId = L"ec d7 98 ca 54 ff";
// Bound of the Seq Write Table's page bit maps; the pattern loop stops before the last of them
// (map 7).
constexpr std::size_t kPageBitMaps = 8;

// Starts all 0xFF, so bytes past a short input stay set; a longer input is cut at the map's size.
PageBitMap map_bytes(const std::vector<std::uint8_t>& bytes) {
  PageBitMap out;
  out.fill(0xFF);
  std::copy_n(bytes.begin(), std::min(bytes.size(), out.size()), out.begin());
  return out;
}

// A page mask: bits past the block's pages are clear.
PageMask mask_bytes(const std::vector<std::uint8_t>& bytes) {
  PageMask out{};
  // A longer input is cut at the mask's size.
  std::copy_n(bytes.begin(), std::min(bytes.size(), out.size()), out.begin());
  return out;
}

// A decimal number of at most 16 bits, blanks around it allowed.
std::optional<std::uint32_t> parse_group_page_value(const std::wstring& text) {
  // Only spaces count as blanks, so a tab or a blank between digits fails the digit check, and
  // empty or all-blank text gives nullopt. The limit is checked after each digit, so the value
  // never overflows. Example: " 512 " gives 512; "70000" fails at its fifth digit, when the value
  // passes 0xFFFF.
  const std::size_t first = text.find_first_not_of(L' ');
  if (first == std::wstring::npos) return std::nullopt;
  const std::size_t last = text.find_last_not_of(L' ');
  std::uint32_t value = 0;
  for (std::size_t i = first; i <= last; ++i) {
    if (text[i] < L'0' || text[i] > L'9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(text[i] - L'0');
    if (value > 0xFFFF) return std::nullopt;
  }
  return value;
}

// Throws when the reference chip has no pattern, so callers may take patterns().front() without a
// check.
const CBlockMapArray& reference_map(const CardSystemSource& source, const CardFlashDescription& description) {
  const CBlockMapArray& chip = source.block_map->chip(description.reference_chip);
  if (chip.patterns().empty()) throw CError(L"[Error] : The reference chip has no page pattern.");
  return chip;
}

const IdentifiedChip& reference_chip(const CardSystemSource& source, const CardFlashDescription& description) {
  // The reference chip position is checked against the identified chips before it is used as an
  // index.
  if (description.reference_chip >= source.identified.chips.size()) throw CError(L"Invalid chip position.");
  return source.identified.chips[description.reference_chip];
}

// Used by the System Entry inputs, the Seq Write Table maps and the page writes; the list is
// looked up by the part's id text and pages per block.
std::vector<std::uint8_t> pages_to_test(const CardSystemSource& source, const CardFlashDescription& description) {
  return load_pages_to_test(source.config_root + kFlashFolder, description.id_text, description.pages_per_block())
      .bytes();
}

// The first three numbers of the part's [Page A] entry in BadBlockTest.ini,
// when the entry has its four items; the group page values fall back to
// their defaults otherwise (a missing file or a bad entry included).
std::optional<std::vector<std::uint32_t>> group_page_a(const CardSystemSource& source,
                                                       const CardFlashDescription& description) {
  std::wstring entry;
  // Any CError while opening or reading the file becomes nullopt, so a missing file or entry gives
  // the defaults rather than a failed opening.
  try {
    const CIniFile file(source.config_root + kFlashFolder + kBadBlockTestFile, kSettingsSeed);
    entry = file.read_string(L"Page A", description.id_text);
  } catch (const CError&) {
    return std::nullopt;
  }
  std::vector<std::uint32_t> values;
  // Counts comma-separated fields, so it is always one more than the number of commas.
  std::size_t items = 1;
  std::size_t start = 0;
  // Only fields followed by a comma are parsed, and only the first three; the text after the last
  // comma is counted but never read. Example: "10,20,30,x" has four items and yields {10,20,30,0};
  // "10,20,30" has three items and falls back.
  for (std::size_t comma = entry.find(L','); comma != std::wstring::npos; comma = entry.find(L',', start)) {
    if (values.size() < 3) {
      const auto value = parse_group_page_value(entry.substr(start, comma - start));
      // One non-number among the first three fields drops the whole entry.
      if (!value) return std::nullopt;
      values.push_back(*value);
    }
    start = comma + 1;
    ++items;
  }
  if (items < 4) return std::nullopt;
  values.push_back(0);  // the page list itself is the pages to test
  return values;
}

// [System] "FW in Group Page A" = 1 on the one part that keeps its firmware in a page group.
bool firmware_in_group_page(CIniFile& settings, const CardFlashDescription& description) {
  // The setting and the exact id text must both match. The setting's raw value still reaches the
  // System Entry through fw_in_group_page_a.
  return settings.read_int(L"System", L"FW in Group Page A", 0) == 1 && description.id_text == kGroupPageFlashId;
}

ReadRetryData read_retry_data(const CardSystemSource& source, const RegisterFlashFigures& figures) {
  // Parts that need no table get their data from the figures alone; only the others open the
  // scrambled ReadRetryTable.ini and look up their id text.
  if (!read_retry_needs_file(figures)) return read_retry_without_file(figures);
  CIniFile table(source.config_root + kFlashFolder + kReadRetryFile, kSettingsSeed);
  return read_retry_from_file(table, figures.id_text);
}

SystemEntryInputs system_entry_inputs(const CardSystemSource& source, const CardFlashDescription& description,
                                      const CCardSystem& card) {
  const IdentifiedFlash& flash = source.identified;
  CIniFile& settings = *source.settings;
  const CBlockMapArray& reference = reference_map(source, description);
  const CardRegisters& registers = card.registers();
  SystemEntryInputs in;
  in.flash = description.register_figures();
  for (std::size_t chip = 0; chip < flash.chips.size(); ++chip)
    in.chips[chip] = {flash.chips[chip].present, flash.chips[chip].raw_id[0]};
  in.reference_chip = static_cast<std::uint8_t>(description.reference_chip);
  in.pages_per_block = description.pages_per_block();
  // The geometry code keeps the row address bytes less one in its high nibble.
  in.row_bytes = (reference_chip(source, description).geometry_code >> 4) + 1;
  in.page_kib = description.page_kib();
  in.parity_bytes = flash.ecc_parity_bytes;
  in.mode_flag = description.mode_flag;
  // Pattern 0 of the reference chip, which reference_map guarantees to exist.
  in.page_bit_map = reference.patterns().front().pages().bytes();
  in.segment_bit_map = reference.segments().bytes();
  in.pages_to_test = pages_to_test(source, description);
  in.page_map_flag = page_map_flag_of(*source.block_map, description.present_chips);
  in.extended_hw_id = source.extended_query;
  in.samsung_data_reg_cmd = static_cast<std::uint32_t>(settings.read_int(L"System", L"Samsung Data Reg Cmd", 0));
  // Of these settings only Code Bank Verification defaults to 1; the others default to 0.
  in.code_bank_verification = static_cast<std::uint32_t>(settings.read_int(L"System", L"Code Bank Verification", 1));
  in.power_fail_retry = static_cast<std::uint32_t>(settings.read_int(L"System", L"Power Fail Retry Count", 0));
  in.debug_mode = static_cast<std::uint32_t>(settings.read_int(L"System", L"Debug Mode 4 Sys Entry", 0));
  in.fw_in_group_page_a = static_cast<std::uint32_t>(settings.read_int(L"System", L"FW in Group Page A", 0));
  in.group_page_a = group_page_a(source, description);
  in.speed = registers.speed;
  SpeedTable chosen = registers.speed;  // the choice must not lower the table twice
  // chosen is a copy of registers.speed, so what scr_index does to it reaches neither in.speed nor
  // the registers.
  in.scr_index = scr_index(settings, registers.root.capacity, chosen);
  const auto& zones = card.system_block().budget().zones;
  // The zone 0 type needs at least one zone in the layout's budget; an empty budget fails the
  // opening.
  if (zones.empty()) throw CError(L"Invalid LUT zone.");
  in.zone0_type = zones.front().type;
  in.power_on_init = registers.power_on_init;
  in.sd_cid = registers.sd_cid;
  // Takes the register figures set at the top of this function.
  in.read_retry = read_retry_data(source, in.flash);
  return in;
}

// Maps 1-6 are the reference chip's patterns 1-6; maps 0 and 7 follow the
// page-map flag (both pattern 0) or the pages to test.
SeqWriteTableFlash seq_write_flash(const CardSystemSource& source, const CardFlashDescription& description) {
  const CBlockMapArray& reference = reference_map(source, description);
  SeqWriteTableFlash out;
  out.bad_blocks = static_cast<std::uint16_t>(source.block_map->bad_block_count());
  out.cell_type = static_cast<std::uint8_t>(description.traits[0]);
  const RawFlashId& id = reference_chip(source, description).raw_id;
  // Copies as many id bytes as both arrays can hold.
  std::copy_n(id.begin(), std::min(id.size(), out.flash_id.size()), out.flash_id.begin());
  for (auto& map : out.page_bit_maps) map.fill(0xFF);
  const auto& patterns = reference.patterns();
  // m runs from 1 to at most 6, and maps without a pattern stay 0xFF. Example: three patterns fill
  // maps 1 and 2 only.
  for (std::size_t m = 1; m + 1 < kPageBitMaps && m < patterns.size(); ++m)
    out.page_bit_maps[m] = map_bytes(patterns[m].pages().bytes());
  const PageBitMap first = map_bytes(patterns.front().pages().bytes());
  // With the page-map flag set, maps 0 and 7 both take pattern 0 and the pages to test are not
  // loaded.
  if (page_map_flag_of(*source.block_map, description.present_chips)) {
    out.page_bit_maps[0] = out.page_bit_maps[7] = first;
    return out;
  }
  const PageBitMap tested = map_bytes(pages_to_test(source, description));
  out.page_bit_maps[7] = tested;
  out.page_bit_maps[0] =
      source.extended_query || firmware_in_group_page(*source.settings, description) ? tested : first;
  return out;
}

void refuse_content_protection(const CardSystemSource& source, const CSystemBlock& layout) {
  // The secure-system data is not prepared by this library; a card built
  // without it must not claim content protection.
  if (!layout.mmc() && source.settings->read_int(L"CPRM", L"Enable", 0) != 0)
    throw CError(L"[Error] : Content protection is not available in this library.");
}

}  // namespace

bool page_map_flag_of(const CFlashBlockMap& map, const std::vector<unsigned>& chips) {
  // True when any listed chip has two or more patterns or a pattern that excludes pages; an empty
  // chip list gives false.
  return std::any_of(chips.begin(), chips.end(), [&](unsigned chip) {
    const auto& patterns = map.chip(chip).patterns();
    return patterns.size() > 1 ||
           std::any_of(patterns.begin(), patterns.end(), [](const CBlockMap& p) { return p.excludes_pages(); });
  });
}

CardSystemContext card_system_context(const CardSystemSource& source, const CardFlashDescription& description) {
  // Null block map or settings are refused here; the other steps use both without checks.
  if (source.block_map == nullptr || source.settings == nullptr)
    throw CError(L"Invalid card system source.");
  CardSystemContext context;
  context.flash = &description;
  context.block_map = source.block_map;
  for (const unsigned chip : description.present_chips) {
    // Chip positions past table_blocks are skipped, and a negative table block means none, so the
    // context keeps its own value for that chip.
    if (chip >= source.table_blocks.size()) continue;
    const TableBlocks& tables = source.table_blocks[chip];
    if (tables.first >= 0) context.first_table_blocks[chip] = static_cast<std::uint16_t>(tables.first);
    if (tables.second >= 0) context.second_table_blocks[chip] = static_cast<std::uint16_t>(tables.second);
  }
  context.page_map = page_map_flag_of(*source.block_map, description.present_chips);
  context.extended_query = source.extended_query;
  context.channel = source.channel;
  context.settings = source.settings;
  context.config_root = source.config_root;
  return context;
}

CardSystemRecordInputs card_system_record_inputs(const CardSystemSource& source, const CardFlashDescription& description,
                                                 const CCardSystem& card, std::vector<std::uint8_t>& firmware) {
  const CSystemBlock& layout = card.system_block();
  // Runs first, before any other setting or file is read.
  refuse_content_protection(source, layout);
  const CardRegisters& registers = card.registers();
  CardSystemRecordInputs in;
  in.layout = &layout;
  in.registers = &registers.root;
  // The System Entry fields are built from the plain inputs and the layout; their firmware_variant
  // picks the firmware file below.
  in.entry = system_entry_fields(system_entry_inputs(source, description, card), layout);
  in.images.switch_status = registers.switch_status;
  in.images.ext_csd = registers.ext_csd;
  in.images.system_status = registers.system_status;
  in.images.sd_status = registers.root.sd_status.image();
  in.seq_flash = seq_write_flash(source, description);
  in.planes = description.planes();
  in.page_kib = description.page_kib();
  in.block_kib = description.block_kib();
  in.bank_shape = {layout.bank_packed(), layout.bank_count(), source.extended_query, description.block_kib() * 2,
                   description.page_kib()};
  // An empty controller model means no opened device. It is checked before the path is built
  // because the model names the firmware's folder.
  if (source.controller_model.empty()) throw CError(L"[Error] : The device is not open.");
  const std::wstring path = bank_code_firmware_path(source.settings->read_string(L"Firmware", L"File Path"),
                                                    source.controller_model, in.entry.firmware_variant);
  firmware = read_bank_code_firmware(path, in.bank_shape);
  // in.firmware is a span over the caller's vector, so that vector must outlive the inputs and
  // must not be resized while they are used.
  in.firmware = firmware;
  return in;
}

PageWriteFlash page_write_flash(const CardSystemSource& source, const CardFlashDescription& description) {
  const CBlockMapArray& reference = reference_map(source, description);
  PageWriteFlash out;
  const auto& segments = reference.segments();
  std::size_t n = 0;
  // Packs the indices of the set bits among the first eight segments to the front. Example: bits
  // 0, 1 and 3 set give good_segments {0, 1, 3} and n = 3.
  for (std::uint32_t s = 0; s < segments.size() && s < 8; ++s)
    if (segments.get(s)) out.good_segments[n++] = static_cast<std::uint8_t>(s);
  out.segments_per_page = static_cast<std::uint8_t>(description.page_kib());
  out.good_segments_per_page = static_cast<std::uint8_t>(segments.count_set());
  out.traits20 = static_cast<std::uint8_t>(description.traits[20]);
  out.parity_bytes = source.identified.ecc_parity_bytes;
  out.page_map_flag = page_map_flag_of(*source.block_map, description.present_chips);
  out.pages_to_test = mask_bytes(pages_to_test(source, description));
  const CFlashBlockMap* map = source.block_map;
  // The closure keeps the block map pointer, so the map must outlive the returned value.
  out.block_mask = [map](const CChipAndBlock& block) {
    const CBlockMapArray& chip = map->chip(block.chip);
    // Takes the block's first good pattern, or pattern 0 when there is none; at() throws for an
    // index past the patterns.
    const auto pattern = chip.first_good_pattern(block.block);
    const auto& pages = chip.patterns().at(pattern.value_or(0)).pages();
    return mask_bytes(pages.bytes());
  };
  return out;
}

}  // namespace plessa
