#pragma once
// The result of a card opening as one JSON object:
//   {"code":0,"message":"NO ERROR","controller":"KX883R0M","flash_id":"..."}
// (controller and flash_id are null when the library returned none).

#include <string>

#include "tools/plessa-open/card_run.h"

namespace plessa_open {

std::string to_json(const CardRun& run);

}  // namespace plessa_open
