#pragma once
// Reading the JSON of the flash descriptions: the document parsed strictly
// (a key twice in one object and nesting deeper than 32 are refused as well
// as bad text), and typed access that names the field it expected. Every
// refusal is std::invalid_argument.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace cardsys_plan {

// `document` names the text in the messages, e.g. "FLASH.json".
nlohmann::json parse_json_document(std::string_view text, const std::string& document);

const nlohmann::json::object_t& json_object(const nlohmann::json& value, const std::string& what);
const nlohmann::json::array_t& json_array(const nlohmann::json& value, const std::string& what);
const std::string& json_string(const nlohmann::json& value, const std::string& what);
// Whole numbers only; those beyond 64 signed bits are refused as out of range.
std::int64_t json_integer(const nlohmann::json& value, const std::string& what);
bool json_boolean(const nlohmann::json& value, const std::string& what);

}  // namespace cardsys_plan
