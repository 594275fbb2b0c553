/*
 * Reads the system block positions that a settings file fixes. read_fixed_system_roles reads the
 * [Area Sel] flags, and for each flag that is set it reads the matching [System Block] list
 * through parse_system_block_list. That function splits the list at blanks and parses each
 * "chip-block" item as two bounded hexadecimal numbers. Each role has its own length rules: pairs
 * need two blocks, random write tables must all match table 0, and the sequential list has its own
 * bound. Breaking any rule throws a CError that ends the whole read.
 */
#include "cardsdk/cardsys/fixed_system_roles.h"

#include <cwctype>

#include "cardsdk/base/error.h"

namespace plessa {
namespace {

constexpr const wchar_t* kAreaSel = L"Area Sel";
constexpr const wchar_t* kSystemBlock = L"System Block";
constexpr std::size_t kMaxTables = 8;
constexpr std::size_t kMaxSeqTank = 20;

// Spaces and tabs both separate items, and runs of them make no empty items, so an empty or
// all-blank list yields no blocks.
std::vector<std::wstring> split_blanks(const std::wstring& text) {
  std::vector<std::wstring> items;
  std::wstring item;
  for (wchar_t c : text) {
    if (c == L' ' || c == L'\t') {
      if (!item.empty()) items.push_back(item);
      item.clear();
    } else {
      item.push_back(c);
    }
  }
  if (!item.empty()) items.push_back(item);
  return items;
}

std::optional<std::uint32_t> hex_number(const std::wstring& text, std::uint32_t limit) {
  // An empty part, as in "-12" or "3-", is rejected, and so is any part over eight digits, before
  // the 32-bit value could overflow.
  if (text.empty() || text.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (wchar_t c : text) {
    if (!std::iswxdigit(static_cast<std::wint_t>(c))) return std::nullopt;
    // Digits map to 0-9 and letters in either case to 10-15, so "1A" gives 26.
    value = value * 16 + static_cast<std::uint32_t>(std::iswdigit(static_cast<std::wint_t>(c))
                                                        ? c - L'0'
                                                        : std::towlower(static_cast<std::wint_t>(c)) - L'a' + 10);
  }
  if (value > limit) return std::nullopt;
  return value;
}

[[noreturn]] void operator_error(const std::wstring& message) { throw CError(-1, message); }

[[noreturn]] void too_long(const std::wstring& key, std::size_t count, std::size_t limit) {
  throw CError(L"[Error] : [System Block] \"" + key + L"\" lists " + std::to_wstring(count) +
               L" blocks, at most " + std::to_wstring(limit) + L" fit.");
}

std::vector<CChipAndBlock> read_list(const CIniFile& settings, const std::wstring& key) {
  return parse_system_block_list(settings.read_string(kSystemBlock, key));
}

std::array<CChipAndBlock, 2> read_pair(const CIniFile& settings, const std::wstring& key, const std::wstring& short_message) {
  const auto blocks = read_list(settings, key);
  // Only the first two blocks are kept; any further ones are accepted and ignored.
  if (blocks.size() < 2) operator_error(short_message);
  return {blocks[0], blocks[1]};
}

std::vector<std::vector<CChipAndBlock>> read_random_tables(const CIniFile& settings, unsigned tables) {
  // More than eight tables throws before any list is read.
  if (tables > kMaxTables) too_long(L"Max Rand Wr Tab Count", tables, kMaxTables);
  std::vector<std::vector<CChipAndBlock>> lists;
  for (unsigned table = 0; table < tables; ++table) {
    // The keys are numbered from zero: "0-Random Write Table Block", "1-Random Write Table Block"
    // and so on.
    const std::wstring key = std::to_wstring(table) + L"-Random Write Table Block";
    auto blocks = read_list(settings, key);
    // Table 0 sets the length, from 2 to 8 blocks, and every later table must match it exactly. If
    // table 0 lists 3 blocks and table 1 lists 4, the read throws "1-Random Write Table Block
    // Count != 3".
    if (table == 0 && blocks.size() < 2) operator_error(L"Please input at least 2 Random Write Table Block.");
    if (table == 0 && blocks.size() > kMaxTables) too_long(key, blocks.size(), kMaxTables);
    if (table != 0 && blocks.size() != lists.front().size())
      operator_error(std::to_wstring(table) + L"-Random Write Table Block Count != " +
                     std::to_wstring(lists.front().size()));
    lists.push_back(std::move(blocks));
  }
  return lists;
}

}  // namespace

std::vector<CChipAndBlock> parse_system_block_list(const std::wstring& list) {
  std::vector<CChipAndBlock> blocks;
  for (const std::wstring& item : split_blanks(list)) {
    const auto dash = item.find(L'-');
    // The item must contain exactly one dash, so "1-2-3" and "12" both fail.
    const bool two_parts = dash != std::wstring::npos && item.find(L'-', dash + 1) == std::wstring::npos;
    // "1-00A0" gives chip 1 and block 0xA0; a chip above ff or a block above ffff fails.
    const auto chip = two_parts ? hex_number(item.substr(0, dash), 0xFF) : std::nullopt;
    const auto block = two_parts ? hex_number(item.substr(dash + 1), 0xFFFF) : std::nullopt;
    if (!chip || !block) operator_error(L"Illegal system block in " + list);
    blocks.push_back({static_cast<std::uint8_t>(*chip), static_cast<std::uint16_t>(*block)});
  }
  return blocks;
}

FixedSystemRoles read_fixed_system_roles(const CIniFile& settings, unsigned random_tables, bool content_protection) {
  // All seven keys are read, including three whose values are discarded, so each one is required.
  const bool sub_root = settings.read_int(kAreaSel, L"Sub System Root Block") != 0;
  const bool secure = settings.read_int(kAreaSel, L"Secure System Block") != 0;
  (void)settings.read_int(kAreaSel, L"MKB Block");
  const bool random = settings.read_int(kAreaSel, L"Random Write Table Block") != 0;
  const bool seq = settings.read_int(kAreaSel, L"Sequential Write Table Block") != 0;
  (void)settings.read_int(kAreaSel, L"Random Write Table");
  (void)settings.read_int(kAreaSel, L"Sequential Write Table");

  FixedSystemRoles roles;
  if (sub_root)
    roles.sub_system_root = read_pair(settings, L"Sub System Root Block", L"Please input 2 Sub System Root Block.");
  // Without content protection, the secure system list is not read even when its flag is set.
  if (secure && content_protection)
    roles.secure_system = read_pair(settings, L"Secure System Block", L"Please input 2 Secure System Block.");
  // With zero tables this yields an empty list of tables, not an unset role.
  if (random) roles.random_write_tables = read_random_tables(settings, random_tables);
  if (seq) {
    auto blocks = read_list(settings, L"Sequential Write Table Block");
    // The sequential list must hold 2 to 20 blocks.
    if (blocks.size() < 2) operator_error(L"Please input at least 2 Sequential Write Table Block.");
    if (blocks.size() > kMaxSeqTank) too_long(L"Sequential Write Table Block", blocks.size(), kMaxSeqTank);
    roles.seq_write_tables = std::move(blocks);
  }
  return roles;
}

}  // namespace plessa
