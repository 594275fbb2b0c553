#pragma once
// The state of a simulated Kavix card as the one JSON line of `card N`:
//   {"card":"kavix","controller_type":14,"model":"KX883R0M","mode":"vendor",
//    "program":"UniAccess","power_ups":1,"boot":"no card system",
//    "chips":[{"position":0,"part":"K9F2G08U0B","id":"ec da 10 95 44 ff"}],
//    "downloads":["GetUniISP","KX883R0M/UniAccess"],"parameter_sectors":1,
//    "parameter_digest":"<16 hex digits>","commands":{"ANSWER":3,...},
//    "protocol_problems":[]}
// "model" and "program" are null when there is none; "parameter_digest" is
// null before the first accepted parameter sector.

#include <string>
#include <string_view>

#include "sim/kavix_card.h"

namespace qvsim {

std::string_view kavix_mode_name(KavixMode mode);
std::string kavix_state_json(const KavixCardState& state);

}  // namespace qvsim
