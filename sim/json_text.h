#pragma once
// The JSON lines the simulator prints (trace records, card states) are built
// as nlohmann-json objects that keep their keys in the order they were added,
// and printed compact on one line.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace qvsim {

using JsonObject = nlohmann::ordered_json;

// One line of JSON text (no spaces; bytes that are not UTF-8 become U+FFFD,
// so a line is always well-formed).
std::string json_line(const JsonObject& value);

// 16 lowercase hexadecimal digits.
std::string hex64(std::uint64_t value);

}  // namespace qvsim
