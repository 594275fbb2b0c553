/*
 * Turns JSON objects and 64-bit numbers into the text the simulator prints.
 */
#include "sim/json_text.h"

#include <cstdio>

namespace qvsim {

std::string json_line(const JsonObject& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string hex64(std::uint64_t value) {
  // 16 digits plus the terminating null.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace qvsim
