/*
 * Reads the JSON documents of cardsys-plan: parse_json_document parses with a callback that
 * refuses nesting deeper than 32 levels and any key repeated within one object, and turns the
 * library's parse errors into std::invalid_argument. The typed readers return a reference into the
 * parsed value, or throw a message naming the field and the type it needed.
 */
#include "tools/cardsys-plan/json_reading.h"

#include <limits>
#include <set>
#include <stdexcept>
#include <vector>

namespace cardsys_plan {
namespace {

constexpr int kMaxDepth = 32;

// The parser keeps the last of a repeated key silently; a description that
// says two things about one field is refused instead.
class StrictnessCheck {
 public:
  explicit StrictnessCheck(const std::string& document) : document_(document) {}

  // Called for every parse event; open_keys_ holds one set of seen keys per object still open,
  // pushed on object_start and popped on object_end, so a key may recur in separate objects but
  // not twice in one. Returning true keeps every value. The std::invalid_argument thrown here is
  // no library exception and passes the catch in parse_json_document unchanged.
  bool operator()(int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    if (depth > kMaxDepth) throw std::invalid_argument(document_ + ": nesting deeper than " + std::to_string(kMaxDepth));
    if (event == Event::object_start) open_keys_.emplace_back();
    if (event == Event::object_end && !open_keys_.empty()) open_keys_.pop_back();
    if (event == Event::key && !open_keys_.empty() && !open_keys_.back().insert(parsed.get<std::string>()).second)
      throw std::invalid_argument(document_ + " has the key \"" + parsed.get<std::string>() + "\" twice");
    return true;
  }

 private:
  std::string document_;
  std::vector<std::set<std::string>> open_keys_;
};

// "[json.exception.parse_error.101] parse error at line 1, column 5: ..."
// without the library's bracketed tag.
std::string without_tag(const char* message) {
  const std::string text(message);
  // Keeps the text after the first "] "; a message without one is returned whole.
  const std::size_t tag_end = text.find("] ");
  return tag_end == std::string::npos ? text : text.substr(tag_end + 2);
}

template <typename T>
const T& typed(const T* value, const std::string& what, const char* kind) {
  // get_ptr gives null when the value has another type, which is what turns into this refusal.
  if (value == nullptr) throw std::invalid_argument(what + " must be " + kind);
  return *value;
}

}  // namespace

nlohmann::json parse_json_document(std::string_view text, const std::string& document) {
  try {
    return nlohmann::json::parse(text.begin(), text.end(), StrictnessCheck(document));
  } catch (const nlohmann::json::exception& error) {
    throw std::invalid_argument(document + " is no valid JSON: " + without_tag(error.what()));
  }
}

const nlohmann::json::object_t& json_object(const nlohmann::json& value, const std::string& what) {
  return typed(value.get_ptr<const nlohmann::json::object_t*>(), what, "an object");
}

const nlohmann::json::array_t& json_array(const nlohmann::json& value, const std::string& what) {
  return typed(value.get_ptr<const nlohmann::json::array_t*>(), what, "an array");
}

const std::string& json_string(const nlohmann::json& value, const std::string& what) {
  return typed(value.get_ptr<const nlohmann::json::string_t*>(), what, "a string");
}

std::int64_t json_integer(const nlohmann::json& value, const std::string& what) {
  // The unsigned case first: the signed view also answers for an unsigned
  // value and would read one beyond 63 bits as negative.
  if (value.is_number_unsigned()) {
    const auto number = value.get<nlohmann::json::number_unsigned_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      throw std::invalid_argument(what + " is out of range");
    return static_cast<std::int64_t>(number);
  }
  if (value.is_number_integer()) return value.get<nlohmann::json::number_integer_t>();
  // A number written with a fraction or exponent, such as 2.0, is a float to the parser and is
  // refused here.
  throw std::invalid_argument(what + " must be a whole number");
}

bool json_boolean(const nlohmann::json& value, const std::string& what) {
  return typed(value.get_ptr<const nlohmann::json::boolean_t*>(), what, "true or false");
}

}  // namespace cardsys_plan
