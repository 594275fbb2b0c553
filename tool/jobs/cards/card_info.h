#pragma once
// The controller-information step of card opening: the device asks the card
// controller behind it who it is and answers with 512 bytes, of which the
// first 35 are kept as the card information block. For skymedi controllers
// the step also turns the reported card type into the card model and lays
// the job's sequence number into the block where the CID takes it from.

#include <array>
#include <cstdint>
#include <string>

#include "tool/device/device_context.h"
#include "wire/nand_word.h"

namespace tarnbeck {

inline constexpr std::size_t kCardInfoBlockSize = 35;
using CardInfoBlock = std::array<std::uint8_t, kCardInfoBlockSize>;

// Controller types (block byte 29).
inline constexpr std::uint8_t kSkymediController = 17;
inline constexpr std::uint8_t kKavixController = 127;

// Card models (block byte 34 after the step).
inline constexpr std::uint8_t kModel6633Sd = 10;
inline constexpr std::uint8_t kModel6633Mmc = 11;
inline constexpr std::uint8_t kModel6617Sd = 12;
inline constexpr std::uint8_t kModel6811Mmc = 13;

// CID layouts (block byte 17).
inline constexpr std::uint8_t kCidLayoutSd = 0;
inline constexpr std::uint8_t kCidLayoutMmc = 1;
inline constexpr std::uint8_t kCidLayoutNone = 255;

// The open-card fields of the board setting, as one job uses them. The job
// works on its own copy so that card_type, which the step fills in, is not
// shared between ports opening cards at the same time.
struct OpenCardSettings {
  std::int32_t power_pin = 0;
  std::int32_t power_off_level = 0;  // 1 or 0
  std::uint8_t card_type = 0;        // controller type, filled by the step
  std::string cid_psn_model;         // "MMC_MODEL", "SD_MODEL" or anything else
};

// Asks the card controller for its information (SET_DATA_ADDRESS with
// power_off_level * 4096 + power_pin, then wire::NAND_OP_CARD_INFO on the selected
// chip, 512 bytes and the status) and fills `block` and settings.card_type.
// For a skymedi card the model and the CID fields are prepared with the
// context's cid_number. Returns 0 on success, else a nonzero code: 1 when no
// chip is selected, 5 for a model the controller cannot be (silently),
// otherwise the result code of the status word, whose message is shown.
// A request the device refuses counts as result 1.
int ReadCardControllerInfo(DeviceContext& context, OpenCardSettings& settings, CardInfoBlock& block);

// The model name of a card model code ("6633SD" ...); empty outside 10-13.
std::string_view card_model_name(std::uint8_t model);

}  // namespace tarnbeck
