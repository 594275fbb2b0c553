#pragma once
// System blocks whose positions a settings file fixes: the [Area Sel] flags
// that say which roles are fixed and the [System Block] lists that name the
// blocks, each item "c-bbbb" (chip and block in hexadecimal).

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "cardsdk/cardsys/chip_and_block.h"
#include "cardsdk/settings/ini_file.h"

namespace plessa {

struct FixedSystemRoles {
  std::optional<std::array<CChipAndBlock, 2>> sub_system_root;
  std::optional<std::array<CChipAndBlock, 2>> secure_system;
  // [table][tank]; every table lists the same number of blocks.
  std::optional<std::vector<std::vector<CChipAndBlock>>> random_write_tables;
  std::optional<std::vector<CChipAndBlock>> seq_write_tables;
};

// Splits a [System Block] list at blanks. An item that is not two
// hexadecimal numbers joined by "-" (a chip up to ff, a block up to ffff)
// throws CError -1 "Illegal system block in " and the whole list.
std::vector<CChipAndBlock> parse_system_block_list(const std::wstring& list);

// Reads [Area Sel] (all seven keys required) and the [System Block] lists
// of the roles it marks fixed. `random_tables` is [System] "Max Rand Wr Tab
// Count"; the secure system list is read only with `content_protection`.
// Short lists and uneven table lists throw CError -1 with the operator's
// message; lists longer than the records hold throw a CError naming the key.
FixedSystemRoles read_fixed_system_roles(const CIniFile& settings, unsigned random_tables, bool content_protection);

}  // namespace plessa
