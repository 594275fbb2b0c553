#pragma once
// Result codes of the card controller requests (card information and open
// card): the low 16 bits of the status word, 0 = success, 1-11 a failure with
// a fixed operator message.

#include <cstdint>
#include <string_view>

namespace tarnbeck {

inline constexpr std::uint32_t kCardResultMax = 11;

// The code under which a result is shown and returned: above 11 counts as 1.
std::uint32_t shown_card_result(std::uint32_t result);

// The operator message of a result (codes above 11 give code 1's message);
// empty for 0.
std::string_view card_result_message(std::uint32_t result);

// Shows the message of a nonzero result in a message box.
void report_card_result(std::uint32_t result);

}  // namespace tarnbeck
