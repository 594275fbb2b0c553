#pragma once
// A small JSON reader for the flash descriptions the planning tool takes:
// objects, arrays, strings, integers, booleans and null. Bad text, numbers
// that are not whole or do not fit 64 bits, and nesting deeper than 32 are
// refused with std::invalid_argument naming the offset.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace cardsys_plan {

struct JsonValue;
using JsonArray = std::vector<JsonValue>;
using JsonObject = std::map<std::string, JsonValue>;

struct JsonValue {
  std::variant<std::nullptr_t, bool, std::int64_t, std::string, JsonArray, JsonObject> value;

  bool is_object() const { return std::holds_alternative<JsonObject>(value); }
  // The typed value; another type throws std::invalid_argument naming `what`.
  const JsonObject& object(const std::string& what) const;
  const JsonArray& array(const std::string& what) const;
  const std::string& string(const std::string& what) const;
  std::int64_t integer(const std::string& what) const;
  bool boolean(const std::string& what) const;
};

JsonValue parse_json(std::string_view text);

}  // namespace cardsys_plan
