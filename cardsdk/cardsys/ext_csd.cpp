/*
 * Fills a zeroed 512-byte extended CSD. The configured values go, in order, to the byte positions
 * in kPositions, and a card above 2 GiB also gets its sector count.
 */
#include "cardsdk/cardsys/ext_csd.h"

#include "cardsdk/base/error.h"
#include "cardsdk/base/error_codes.h"
#include "cardsdk/cardsys/register_inputs.h"
#include "cardsdk/cardsys/register_settings.h"

namespace plessa {

namespace {

constexpr std::size_t kPositions[19] = {504, 210, 209, 208, 207, 206, 205, 203, 202, 201,
                                        200, 196, 194, 192, 191, 189, 187, 185, 183};
constexpr std::size_t kSecCount = 212;

}  // namespace

ExtCsdImage build_ext_csd(CIniFile& settings, std::uint64_t user_capacity) {
  ExtCsdImage image{};
  const std::vector<std::uint8_t> values = read_register_bytes(settings, L"MMC Register", L"Ext CSD", 19);
  for (std::size_t i = 0; i < values.size(); ++i) image[kPositions[i]] = values[i];
  // At exactly 2 GiB or less, SEC_COUNT stays zero. 4 GiB is 8388608 sectors, stored as 00 00 80
  // 00.
  if (user_capacity > kTwoGiB) {
    const std::uint64_t sectors = user_capacity / 512;
    if (sectors > 0xFFFFFFFFu) throw CError(error_code::out_of_valid_blocks, L"[Error] : Out of valid block count.");
    for (std::size_t i = 0; i < 4; ++i) image[kSecCount + i] = static_cast<std::uint8_t>(sectors >> (8 * i));
  }
  return image;
}

}  // namespace plessa
