#include "cardsdk/cardsys/read_retry.h"

#include <algorithm>

#include "cardsdk/cardsys/register_settings.h"
#include "cardsdk/settings/ini_extra_reads.h"

namespace plessa {

namespace {

constexpr unsigned kReadRetryWord = 22;
constexpr std::uint8_t kSamsungMaker = 0xEC;
constexpr std::size_t kTableBytes = 180;

// The built-in read-retry table of Samsung parts: 114 bytes, followed by
// 0xFF. Its values belong to the controller firmware's contract and are not
// known here; until the firmware's table is supplied, zero offsets (a retry
// that changes nothing) stand in, which is safe for any part.
constexpr std::array<std::uint8_t, 114> kBuiltInTable{};

}  // namespace

bool read_retry_needs_file(const RegisterFlashFigures& flash) {
  return flash.traits_word(kReadRetryWord) != 0 &&
         (flash.maker_code != kSamsungMaker || flash.card_system_value0 != 0);
}

ReadRetryData read_retry_from_file(CIniFile& read_retry_table, const std::wstring& flash_id_text) {
  ReadRetryData data;
  const std::vector<std::uint8_t> control = read_register_bytes(read_retry_table, L"Control", flash_id_text, 4);
  std::copy(control.begin(), control.end(), data.control.begin());
  std::vector<unsigned> values = read_ints_at_least(read_retry_table, L"Read Retry Table", flash_id_text, 0);
  if (values.size() > kTableBytes) values.resize(kTableBytes);
  data.table.fill(0xFF);
  for (std::size_t i = 0; i < values.size(); ++i) {
    check_bounded(read_retry_table, L"Read Retry Table", flash_id_text, values[i], 0xFF);
    data.table[i] = static_cast<std::uint8_t>(values[i]);
  }
  return data;
}

ReadRetryData read_retry_without_file(const RegisterFlashFigures& flash) {
  ReadRetryData data;
  data.table.fill(0xFF);
  if (flash.traits_word(kReadRetryWord) == 0) return data;
  data.control = {0, 8, 8, 19};
  std::copy(kBuiltInTable.begin(), kBuiltInTable.end(), data.table.begin());
  return data;
}

}  // namespace plessa
