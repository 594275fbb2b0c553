#pragma once
// How kavix-probe prints: one JSON object on one line, keys in the order
// they are set, texts in UTF-8.

#include <string>

#include <nlohmann/json.hpp>

#include "platform/codepage.h"

namespace kavix_probe {

using Json = nlohmann::ordered_json;

inline std::string utf8(const std::wstring& text) { return platform::wide_to_utf8(text); }

// A card SDK text that is no valid UTF-8 still prints, with U+FFFD for its
// bad bytes, rather than losing the whole line.
inline std::string json_line(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace kavix_probe
