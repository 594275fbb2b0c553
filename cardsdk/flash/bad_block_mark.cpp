/*
 * Reads the bad block mark entry from the scrambled settings file, checks its three words, and
 * packs them into a single command sector that is then sent. Both the file read and the packing
 * raise CError on bad input, so the sector is written only after the whole entry has been checked.
 */
#include "cardsdk/flash/bad_block_mark.h"

#include "cardsdk/base/error.h"
#include "cardsdk/settings/ini_file.h"
#include "cardsdk/settings/int_list_expression.h"
#include "cardsdk/settings/integer_text.h"
#include "cardsdk/settings/scramble.h"

namespace plessa {
namespace {

constexpr std::uint8_t kMarkConfigCode = 0x0A;
constexpr std::size_t kWords = 3;
constexpr std::size_t kMarkCountAt = 1;
constexpr std::size_t kShortListAt = 3;
constexpr std::size_t kShortListRoom = 4;
constexpr std::size_t kLongListAt = 12;
constexpr std::size_t kLongListRoom = 249;
constexpr unsigned kLargest16 = 0xFFFF;

// Mark counts and list entries are stored as 2-byte values, so anything above 0xFFFF is refused
// before it can be cut short.
void check_16_bit(unsigned value, const wchar_t* what) {
  if (value > kLargest16)
    throw CError(std::wstring(L"Bad block mark configuration: ") + what + L" " + std::to_wstring(value) +
                 L" does not fit 16 bits.");
}

// Length byte at `at`, entries from at + 1.
void put_list(CommandSector& s, std::size_t at, std::size_t room, const std::vector<unsigned>& list,
              const wchar_t* what) {
  // The size is checked before any byte is written. The long list's 249 entries from byte 13 end
  // at byte 510, and the short list's 4 entries from byte 4 end at 11, just before the long list's
  // length byte at 12.
  if (list.size() > room)
    throw CError(std::wstring(L"Bad block mark configuration: the ") + what + L" has " +
                 std::to_wstring(list.size()) + L" entries, room for " + std::to_wstring(room) + L".");
  s[at] = static_cast<std::uint8_t>(list.size());
  for (std::size_t k = 0; k < list.size(); ++k) {
    check_16_bit(list[k], what);
    // Entry k takes the two bytes at at + 1 + 2k, high byte first.
    put_be16(s.data() + at + 1 + 2 * k, list[k]);
  }
}

}  // namespace

BadBlockMarkConfig read_bad_block_mark_config(const std::wstring& flash_directory, const std::wstring& flash_id_key) {
  const CIniFile file(flash_directory + kBadBlockMarkFile, kSettingsSeed);
  return bad_block_mark_config_from_words(file.read_words(L"Config", flash_id_key, kWords));
}

BadBlockMarkConfig bad_block_mark_config_from_words(const std::vector<std::wstring>& words) {
  if (words.size() != kWords) throw CError(L"Bad block mark configuration: not three words.");
  BadBlockMarkConfig config;
  // The second word becomes the long list and the third becomes the short list, in the opposite
  // order from their places in the sector.
  const int count = convert_to_integer(words[0]);
  if (count < 0) throw CError(L"Bad block mark configuration: a negative mark count.");
  config.mark_count = static_cast<unsigned>(count);
  config.long_list = RegExStrToInts(words[1]);
  config.short_list = RegExStrToInts(words[2]);
  return config;
}

CommandSector bad_block_mark_command(const BadBlockMarkConfig& config) {
  CommandSector s{};
  s[0] = kMarkConfigCode;
  check_16_bit(config.mark_count, L"the mark count");
  put_be16(s.data() + kMarkCountAt, config.mark_count);
  // The third list is placed at byte 3, ahead of the second list at byte 12.
  put_list(s, kShortListAt, kShortListRoom, config.short_list, L"third list");
  put_list(s, kLongListAt, kLongListRoom, config.long_list, L"second list");
  return s;
}

unsigned send_bad_block_mark_config(CProducerCmd& channel, const std::wstring& flash_directory,
                                    const std::wstring& flash_id_key) {
  const BadBlockMarkConfig config = read_bad_block_mark_config(flash_directory, flash_id_key);
  const CommandSector command = bad_block_mark_command(config);
  // Only the mark count is returned; the lists reach the card solely through this sector.
  channel.WriteSectors(kCommandLba, 1, command.data(), kCommandTimeoutMs);
  return config.mark_count;
}

}  // namespace plessa
