/*
 * Fills the 64-byte SD status image. The protected area goes into bytes 4-7 high byte first, and
 * the SSR fields that "SSR Type" selects are packed into bytes 8-13. The other bytes stay zero.
 * The fields come from the "SSR" list alone or, for type 2, mixed with the speed table and [Speed
 * Class] "Value".
 */
#include "cardsdk/cardsys/sd_status.h"

#include "cardsdk/base/error.h"
#include "cardsdk/base/error_codes.h"
#include "cardsdk/cardsys/register_inputs.h"
#include "cardsdk/cardsys/register_settings.h"

namespace plessa {

namespace {

const std::wstring kSdRegister = L"SD Register";

struct SsrFields {
  unsigned speed_class = 0;
  unsigned performance_move = 0;
  unsigned au_size = 0;
  unsigned erase_size = 0;
  unsigned erase_timeout = 0;
  unsigned erase_offset = 0;
};

SsrFields read_ssr_list(CIniFile& settings) {
  const std::vector<unsigned> ssr = settings.read_ints(kSdRegister, L"SSR", 6);
  // The limits match the widths the fields are packed into: AU size 4 bits, erase size 16, erase
  // timeout 6 and erase offset 2.
  const unsigned limits[] = {0xFF, 0xFF, 0x0F, 0xFFFF, 0x3F, 0x03};
  for (std::size_t i = 0; i < 6; ++i) check_bounded(settings, kSdRegister, L"SSR", ssr[i], limits[i]);
  return {ssr[0], ssr[1], ssr[2], ssr[3], ssr[4], ssr[5]};
}

SsrFields fields_from_speed_table(CIniFile& settings, const SpeedTable& speed) {
  SsrFields fields = read_ssr_list(settings);
  // The table's values are checked under [Speed Class] with the table's own key before they are
  // used.
  check_bounded(settings, L"Speed Class", speed.key, speed.au_size(), 0x0F);
  check_bounded(settings, L"Speed Class", speed.key, speed.speed_class(), 0xFF);
  check_bounded(settings, L"Speed Class", speed.key, speed.performance_move(), 0xFF);
  fields.au_size = speed.au_size();
  const int value = settings.read_int(L"Speed Class", L"Value", 0);
  // "Value" wins only when positive and strictly below the table's class. With table class 4, a
  // Value of 2 gives class 2 and move 2, while 4 or 5 keeps the table's figures. With class 10 and
  // Value 6, the move is 0.
  if (value > 0 && static_cast<std::uint32_t>(value) < speed.speed_class()) {
    fields.speed_class = static_cast<unsigned>(value);
    fields.performance_move = value <= 3 ? static_cast<unsigned>(value) : 0;
  } else {
    fields.speed_class = speed.speed_class();
    fields.performance_move = speed.performance_move();
  }
  return fields;
}

SsrFields choose_fields(CIniFile& settings, const SdStatusInputs& inputs, const SpeedTable& speed) {
  const int type = settings.read_int(kSdRegister, L"SSR Type");
  // Type 2 on a card forced to SD 1.1, and every type other than 0 and 2, give all-zero fields.
  if (type == 0) return read_ssr_list(settings);
  if (type == 2 && !inputs.forced_sd11) return fields_from_speed_table(settings, speed);
  return {};
}

// A version 1.0 CSD gives the units of a standard-capacity card: the
// multiplier 2^(C_SIZE_MULT+2) times the block length 2^READ_BL_LEN, decoded
// from the image whatever its version.
std::uint64_t standard_capacity_unit(const CCSD& csd) {
  const RegisterImage& image = csd.image();
  // C_SIZE_MULT is built from the low two bits of byte 9 and the top bit of byte 10, and
  // READ_BL_LEN is the low nibble of byte 5. Mult 7 and length 9 give 2^9 x 2^9 = 262144 bytes per
  // unit.
  const unsigned mult = (image[9] & 0x3u) << 1 | image[10] >> 7;
  return (std::uint64_t{1} << (mult + 2)) << (image[5] & 0x0Fu);
}

std::uint32_t protected_area(const SdStatusInputs& inputs, bool high_capacity, const CCSD& sd_csd) {
  std::uint64_t size = std::uint64_t{inputs.protected_blocks} * inputs.logical_block_bytes;
  // High-capacity cards keep the size in bytes.
  if (!high_capacity) size /= standard_capacity_unit(sd_csd);
  // A count that needs more than 32 bits cannot be stored in bytes 4-7, so it throws.
  if (size > 0xFFFFFFFFu) throw CError(error_code::out_of_valid_blocks, L"[Error] : Out of valid block count.");
  return static_cast<std::uint32_t>(size);
}

}  // namespace

CSdStatus build_sd_status(CIniFile& settings, const SdStatusInputs& inputs, const SpeedTable& speed,
                          const CCSD& sd_csd) {
  // Here exactly 2 GiB already counts as high capacity.
  const bool high_capacity = inputs.capacity >= kTwoGiB;
  CSdStatus::Image image{};
  const std::uint32_t area = protected_area(inputs, high_capacity, sd_csd);
  for (std::size_t i = 0; i < 4; ++i) image[4 + i] = static_cast<std::uint8_t>(area >> (24 - 8 * i));
  const SsrFields fields = choose_fields(settings, inputs, speed);
  image[8] = static_cast<std::uint8_t>(fields.speed_class);
  image[9] = static_cast<std::uint8_t>(fields.performance_move);
  // The AU size fills the upper nibble of byte 10.
  image[10] = static_cast<std::uint8_t>(fields.au_size << 4);
  image[11] = static_cast<std::uint8_t>(fields.erase_size >> 8);
  image[12] = static_cast<std::uint8_t>(fields.erase_size);
  // The erase timeout takes the upper six bits of byte 13 and the erase offset the low two, which
  // the SSR limits keep from overlapping.
  image[13] = static_cast<std::uint8_t>(fields.erase_timeout << 2 | fields.erase_offset);
  return CSdStatus(image, high_capacity);
}

}  // namespace plessa
