#pragma once
// The bad block mark configuration (command 0x0A under the BadBlk program):
// where the factory marks a bad block, from BadBlkMark.ini in the flash
// directory (scrambled), section [Config], key = the part's flash ID text,
// three words: the mark count, then two list expressions.
//
// Command: byte 0 = 0x0A; bytes 1-2 the mark count; byte 3 the length of
// the third word's list and its 16-bit entries from byte 4 (room for 4,
// up to byte 11); byte 12 the length of the second word's list and its
// entries from byte 13 (room for 249). Numbers are big-endian.

#include <string>
#include <vector>

#include "cardsdk/io/maker_protocol.h"
#include "cardsdk/io/producer_cmd.h"

namespace plessa {

inline constexpr const wchar_t* kBadBlockMarkFile = L"\\BadBlkMark.ini";

struct BadBlockMarkConfig {
  unsigned mark_count = 0;
  std::vector<unsigned> long_list;   // the second word
  std::vector<unsigned> short_list;  // the third word
};

// The entry's three words; a mark count that is no number (or negative)
// and a bad list expression are CErrors.
BadBlockMarkConfig bad_block_mark_config_from_words(const std::vector<std::wstring>& words);

// Reads the part's entry; settings errors pass on, and so do the errors of
// the words.
BadBlockMarkConfig read_bad_block_mark_config(const std::wstring& flash_directory, const std::wstring& flash_id_key);

// A list longer than its room, or a number that does not fit 16 bits, is
// CError -1 naming it (never a write into the other list's bytes).
CommandSector bad_block_mark_command(const BadBlockMarkConfig& config);

// Reads the entry, sends the command as one sector to sector 0 and returns
// the configured mark count.
unsigned send_bad_block_mark_config(CProducerCmd& channel, const std::wstring& flash_directory,
                                    const std::wstring& flash_id_key);

}  // namespace plessa
