/*
 * Maps card controller result codes to operator messages through one table indexed by the code.
 * Codes past the table fall back to code 1, and a zero result shows nothing.
 */
#include "tool/jobs/cards/card_result.h"

#include <array>

#include "platform/message_box.h"

namespace tarnbeck {

namespace {

// The index is the result code: entry 0 is the empty success text and entries 1-11 are the
// failures, hence kCardResultMax + 1 entries.
constexpr std::array<std::string_view, kCardResultMax + 1> kMessages = {
    "",
    "open card error !",
    "open card init ocr error !",
    "open card check ready error !",
    "open card power pin set error !",
    "open card type error !",
    "open card read time out !",
    "open card stat reg time out !",
    "open card stat reg crc error!",
    "open card check card status time out !",
    "this platform not support card boot !",
    "cannot open card !",
};

}  // namespace

// For example, 12 or 0xFFFF becomes 1, while 0-11 pass through unchanged, so every index stays
// inside kMessages.
std::uint32_t shown_card_result(std::uint32_t result) { return result > kCardResultMax ? 1 : result; }

std::string_view card_result_message(std::uint32_t result) { return kMessages[shown_card_result(result)]; }

void report_card_result(std::uint32_t result) {
  if (result != 0) platform::message_box(card_result_message(result));
}

}  // namespace tarnbeck
