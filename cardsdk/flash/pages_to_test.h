#pragma once
// The pages of a block that the bad block test looks at, from
// BadBlockTest.ini in the flash directory (scrambled), section [Page A],
// key = the part's flash ID text: four comma-separated items, the first
// three numbers for the card system builder, the fourth a list expression
// of page numbers.

#include <cstdint>
#include <string>

#include "cardsdk/flash/bit_array.h"

namespace plessa {

inline constexpr const wchar_t* kBadBlockTestFile = L"\\BadBlockTest.ini";

// The listed pages of a block of `pages_per_block` pages. A missing file or
// entry, fewer than four items (CError -1 "Group Page A Error."), a bad
// expression, a page past the block or an empty list all give every page:
// testing too many pages is safe, testing none is not.
CBitArray load_pages_to_test(const std::wstring& flash_directory, const std::wstring& flash_id_key,
                             std::uint32_t pages_per_block);

// The same from the entry's text.
CBitArray pages_to_test_from_text(const std::wstring& entry, std::uint32_t pages_per_block);

}  // namespace plessa
