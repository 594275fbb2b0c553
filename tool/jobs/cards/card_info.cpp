/*
 * Reads the card controller's information through the device and turns it into the 35-byte card
 * information block. ReadCardControllerInfo sends the power selector and the card-info NAND
 * operation, reads 512 bytes and a status record, and keeps the head of the answer. For skymedi
 * controllers, derive_card_model rewrites byte 34 and prepare_cid_fields lays out bytes 15-29 for
 * the CID. card_model_name maps a derived model back to its name.
 */
#include "tool/jobs/cards/card_info.h"

#include <algorithm>
#include <cstring>

#include "tool/device/requests.h"
#include "tool/jobs/cards/card_result.h"
#include "wire/nand_word.h"

namespace tarnbeck {

namespace {

constexpr std::size_t kCardInfoAnswerSize = 512;
constexpr std::uint32_t kModelRefused = 5;

// Turns the reported card type (byte 34) into the card model by the
// controller model code (bytes 30, 31). False when the combination cannot be.
bool derive_card_model(CardInfoBlock& block) {
  // Controller code pairs other than 1/7, 2/8 and 0/13 leave byte 34 as reported and pass.
  const std::uint8_t code_high = block[30];
  const std::uint8_t code_low = block[31];
  std::uint8_t& type = block[34];
  if (code_high == 1 && code_low == 7) {
    if (type != 0) return false;
    type = kModel6617Sd;
  } else if (code_high == 2 && code_low == 8) {
    // For 2/8, a reported type 0 becomes 10 (6633SD) and any other type becomes 11 (6633MMC).
    type = type == 0 ? kModel6633Sd : kModel6633Mmc;
  } else if (code_high == 0 && code_low == 13) {
    if (type != 1) return false;
    type = kModel6811Mmc;
  }
  return true;
}

void put_big_endian(CardInfoBlock& block, std::size_t offset, std::uint32_t value) {
  // Most significant byte first: 0x01020304 at offset 24 gives bytes 24-27 = 01 02 03 04.
  for (std::size_t i = 0; i < 4; ++i) block[offset + i] = static_cast<std::uint8_t>(value >> (8 * (3 - i)));
}

// Clears what the controller reported beyond the model and lays the
// sequence number out as the CID layout of the board asks.
void prepare_cid_fields(CardInfoBlock& block, const std::string& cid_psn_model, std::uint32_t serial_number) {
  // Indices 16 to 29 are zeroed, including the controller type at 29, which settings.card_type
  // already holds. Byte 15 is then set to the skymedi type.
  std::fill(block.begin() + 16, block.begin() + 30, std::uint8_t{0});
  block[15] = kSkymediController;
  if (cid_psn_model == "MMC_MODEL") {
    // MMC puts the serial at bytes 25-28 and SD at bytes 24-27, so neither overlaps the layout
    // code at byte 17.
    put_big_endian(block, 25, serial_number);
    block[17] = kCidLayoutMmc;
  } else if (cid_psn_model == "SD_MODEL") {
    put_big_endian(block, 24, serial_number);
    block[17] = kCidLayoutSd;
  } else {
    block[17] = kCidLayoutNone;
  }
}

}  // namespace

std::string_view card_model_name(std::uint8_t model) {
  switch (model) {
    case kModel6633Sd: return "6633SD";
    case kModel6633Mmc: return "6633MMC";
    case kModel6617Sd: return "6617SD";
    case kModel6811Mmc: return "6811MMC";
    default: return {};
  }
}

int ReadCardControllerInfo(DeviceContext& context, OpenCardSettings& settings, CardInfoBlock& block) {
  const std::optional<std::uint8_t> chip = first_selected_chip(context);
  // With no chip selected, 1 is returned without a reported result, and the block is left
  // untouched.
  if (!chip) return 1;

  // Example: power_off_level 1 and power_pin 5 give 1 * 4096 + 5 = 4101 (0x1005).
  const std::uint32_t selector =
      static_cast<std::uint32_t>(settings.power_off_level) * 4096u + static_cast<std::uint32_t>(settings.power_pin);
  std::uint32_t status = 0;
  const bool answered = set_data_address(context.handle, selector) == 1 &&
                        nand_ops(context.handle, wire::nand_op_word(wire::NAND_OP_CARD_INFO, *chip, 0)) == 1 &&
                        platform::device_read(context.handle, context.transfer_buffer, kCardInfoAnswerSize) &&
                        read_status(context, status);
  if (!answered) {
    // Nothing trustworthy came back: keep no stale block from an earlier card.
    block.fill(0);
    settings.card_type = 0;
    report_card_result(1);
    return 1;
  }

  // Only the first 35 of the 512 bytes are kept.
  std::memcpy(block.data(), context.transfer_buffer, block.size());
  settings.card_type = block[29];
  if (settings.card_type == kSkymediController) {
    // Returns 5 with nothing reported. The block keeps the copied answer and settings.card_type
    // stays 17.
    if (!derive_card_model(block)) return static_cast<int>(kModelRefused);
    prepare_cid_fields(block, settings.cid_psn_model, context.cid_number);
  }

  // Only the low 16 bits of the status word form the result. A result of 0 means success and is
  // reported as well.
  const std::uint32_t result = status & 0xFFFFu;
  report_card_result(result);
  return static_cast<int>(result);
}

}  // namespace tarnbeck
