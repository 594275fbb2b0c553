#pragma once
// kavix-probe's output: one JSON object on one line, texts in UTF-8.

#include <string>

#include "tools/kavix-probe/probe.h"

namespace kavix_probe {

// {"controller_type":14,"model":"KX883R0M","controller_part":"...",
//  "part":"K9GAG08U0M","flash_id":"ec d5 14 b6 74 ff","flash_id_text":"...",
//  "chips":[0,1],"single_bus":false,"parameter_sector":"0126...",
//  "timing":{...}} or {"error":{"code":150994949,"message":"..."}}
std::string to_json(const Outcome& outcome);
// {"error":{"code":...,"message":"..."}}
std::string failure_json(const Failure& failure);

}  // namespace kavix_probe
