/*
 * Builds and decodes the CSD register. build_csd reads a 16-byte template from the settings,
 * subtracts the configured reduction, chooses the register class and stores the remaining capacity
 * in the template's size fields. The store methods keep every other bit of the template and reseal
 * the CRC7. The getters decode the same fields back, so capacity() and describe() report what the
 * image holds.
 */
#include "cardsdk/cardsys/csd.h"

#include <algorithm>

#include "cardsdk/base/error.h"
#include "cardsdk/base/error_codes.h"
#include "cardsdk/cardsys/register_inputs.h"
#include "cardsdk/cardsys/register_settings.h"

namespace plessa {

namespace {

constexpr std::uint32_t kVersion1MaxUnits = 4096;
constexpr std::uint32_t kVersion1MaxMult = 7;
constexpr std::uint64_t kVersion2Unit = 524288;
constexpr std::uint32_t kVersion2MaxCSize = 0x3FFFFF;

[[noreturn]] void throw_out_of_capacity() {
  throw CError(error_code::out_of_valid_blocks, L"[Error] : Out of valid block count.");
}

struct Version1Size {
  std::uint32_t read_bl_len = 9;
  std::uint32_t c_size_mult = 3;
  std::uint32_t units = 0;  // C_SIZE + 1
};

// Units of 2^(C_SIZE_MULT + 2) blocks of 2^READ_BL_LEN bytes: 16 KiB at the
// start, doubled (first by the multiplier, then by the block length) until
// at most 4096 units remain.
Version1Size version1_size(std::uint64_t capacity) {
  Version1Size size;
  // From 4 GiB on, the size is fixed at 4095 units with C_SIZE_MULT 7 and READ_BL_LEN 9, which
  // decodes as 4095 × 512 × 512 bytes.
  if (capacity >= kFourGiB) {
    size.c_size_mult = kVersion1MaxMult;
    size.units = 4095;
    return size;
  }
  // Units start at 16 KiB. For 1 GiB that is 65536 units, halved four times as C_SIZE_MULT goes
  // from 3 to 7, leaving 4096. For 2 GiB, one more halving raises READ_BL_LEN to 10.
  size.units = static_cast<std::uint32_t>(capacity) >> 14;
  while (size.units > kVersion1MaxUnits) {
    if (size.c_size_mult < kVersion1MaxMult) {
      ++size.c_size_mult;
    } else {
      ++size.read_bl_len;
    }
    // Halving drops an odd unit, so the stored size can round down.
    size.units /= 2;
  }
  // A capacity under 16 KiB leaves no unit.
  if (size.units == 0) throw_out_of_capacity();
  return size;
}

std::string field(const char* name, std::uint64_t value) { return std::string(name) + " = " + std::to_string(value) + "\n"; }

}  // namespace

void CCsdVersion1::store_capacity(std::uint64_t capacity) {
  const Version1Size size = version1_size(capacity);
  const std::uint32_t c_size = size.units - 1;
  // READ_BL_LEN is the low nibble of byte 5. WRITE_BL_LEN, split over bytes 12 and 13, gets the
  // same value.
  image_[5] = static_cast<std::uint8_t>((image_[5] & 0xF0u) | size.read_bl_len);
  image_[12] = static_cast<std::uint8_t>((image_[12] & 0xFCu) | (size.read_bl_len >> 2));
  image_[13] = static_cast<std::uint8_t>((image_[13] & 0x3Fu) | ((size.read_bl_len & 0x3u) << 6));
  // C_SIZE's 12 bits span bytes 6-8: the top 2 in byte 6's low bits, the middle 8 in byte 7, and
  // the low 2 in byte 8's top bits.
  image_[6] = static_cast<std::uint8_t>((image_[6] & 0xFCu) | (c_size >> 10));
  image_[7] = static_cast<std::uint8_t>(c_size >> 2);
  image_[8] = static_cast<std::uint8_t>((image_[8] & 0x3Fu) | ((c_size & 0x3u) << 6));
  // C_SIZE_MULT's 3 bits: the top 2 in byte 9's low bits and the lowest in byte 10's top bit.
  image_[9] = static_cast<std::uint8_t>((image_[9] & 0xFCu) | (size.c_size_mult >> 1));
  image_[10] = static_cast<std::uint8_t>((image_[10] & 0x7Fu) | ((size.c_size_mult & 0x1u) << 7));
  seal_register(image_);
}

std::uint32_t CCsdVersion1::c_size() const noexcept {
  return (image_[6] & 0x3u) << 10 | std::uint32_t{image_[7]} << 2 | image_[8] >> 6;
}

std::uint32_t CCsdVersion1::c_size_mult() const noexcept { return (image_[9] & 0x3u) << 1 | image_[10] >> 7; }

std::uint32_t CCsdVersion1::write_bl_len() const noexcept { return (image_[12] & 0x3u) << 2 | image_[13] >> 6; }

std::uint64_t CCsdVersion1::capacity() const noexcept {
  // C_SIZE 4095, C_SIZE_MULT 7 and READ_BL_LEN 9 give 4096 × 512 × 512 = 1 GiB.
  return std::uint64_t{c_size() + 1} * multiplier() * block_length();
}

std::string CCsdVersion1::describe() const {
  return std::string(form_name()) + "\n" + field("CSD_STRUCTURE", image_[0] >> 6) + field("READ_BL_LEN", read_bl_len()) +
         field("WRITE_BL_LEN", write_bl_len()) + field("C_SIZE", c_size()) + field("C_SIZE_MULT", c_size_mult()) +
         field("Capacity", capacity());
}

void CSdCSDV20::store_capacity(std::uint64_t capacity) {
  // Whole 512 KiB units, rounded down. 8 GiB is 16384 units, stored as C_SIZE 16383.
  const std::uint64_t units = capacity / kVersion2Unit;
  if (units == 0 || units - 1 > kVersion2MaxCSize) throw_out_of_capacity();
  const auto c_size = static_cast<std::uint32_t>(units - 1);
  // Byte 7 keeps its two high bits and takes C_SIZE's top 6 bits; bytes 8 and 9 take the rest.
  image_[7] = static_cast<std::uint8_t>((image_[7] & 0xC0u) | (c_size >> 16));
  image_[8] = static_cast<std::uint8_t>(c_size >> 8);
  image_[9] = static_cast<std::uint8_t>(c_size);
  seal_register(image_);
}

std::uint32_t CSdCSDV20::c_size() const noexcept {
  return (image_[7] & 0x3Fu) << 16 | std::uint32_t{image_[8]} << 8 | image_[9];
}

std::uint64_t CSdCSDV20::capacity() const noexcept { return (std::uint64_t{c_size()} + 1) * kVersion2Unit; }

std::string CSdCSDV20::describe() const {
  return std::string("SD CSD 2.0\n") + field("CSD_STRUCTURE", image_[0] >> 6) + field("READ_BL_LEN", read_bl_len()) +
         field("C_SIZE", c_size()) + field("Capacity", capacity());
}

std::unique_ptr<CCSD> build_csd(CIniFile& settings, bool mmc, bool high_capacity, std::uint64_t capacity,
                                std::uint32_t logical_block_kib) {
  const std::wstring section = mmc ? L"MMC Register" : L"SD Register";
  const std::wstring key = mmc ? (high_capacity ? L"CSD 4G" : L"CSD 1G") : (high_capacity ? L"CSD V20" : L"CSD V10");
  const std::vector<std::uint8_t> bytes = read_register_bytes(settings, section, key, 16);
  RegisterImage image{};
  std::copy(bytes.begin(), bytes.end(), image.begin());

  // The reduction is read from [SD Register] even for an MMC card and counts logical blocks, so 10
  // blocks of 16 KiB remove 163840 bytes.
  const auto reduce_blocks = static_cast<std::uint32_t>(settings.read_int(L"SD Register", L"Reduce Card Size"));
  const std::uint64_t reduction = std::uint64_t{reduce_blocks} * logical_block_kib * 1024;
  // A reduction that takes the whole capacity throws before any class is made.
  if (reduction >= capacity) throw_out_of_capacity();

  std::unique_ptr<CCSD> csd;
  if (mmc) {
    csd = std::make_unique<CMmcCSD>(image);
  } else if ((image[0] >> 6) == 1) {
    csd = std::make_unique<CSdCSDV20>(image);
  } else {
    csd = std::make_unique<CSdCSD>(image);
  }
  // This can still throw if the reduced capacity does not fit the chosen class's fields.
  csd->store_capacity(capacity - reduction);
  return csd;
}

}  // namespace plessa
