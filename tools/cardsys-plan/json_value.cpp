/*
 * Parses JSON text into JsonValue by recursive descent. document() reads one value and refuses any
 * text left after it. parse_value looks at the first non-space character and hands off to the
 * object, array, string, literal or integer reader, and each nested value gets depth plus one.
 * Every refusal goes through fail(), which throws std::invalid_argument with the byte offset
 * reached. The typed accessors at the end return the variant alternative asked for, or throw
 * naming the caller's `what`.
 */
#include "tools/cardsys-plan/json_value.h"

#include <charconv>
#include <stdexcept>

namespace cardsys_plan {
namespace {

// The top-level value is depth 0, and parse_value refuses depth > 32, so a value at depth 33 is
// refused.
constexpr int kMaxDepth = 32;

class JsonParser {
 public:
  explicit JsonParser(std::string_view text) : text_(text) {}

  JsonValue document() {
    JsonValue value = parse_value(0);
    skip_space();
    // Trailing text is refused, e.g. "1 2" fails at offset 2.
    if (at_ != text_.size()) fail("text after the value");
    return value;
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw std::invalid_argument("JSON: " + what + " at offset " + std::to_string(at_));
  }
  // Only space, tab, newline and carriage return count as space.
  void skip_space() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }
  // Skips space and fails at the end of the text, so callers need no bounds check; it does not
  // consume the character.
  char peek() {
    skip_space();
    if (at_ >= text_.size()) fail("unexpected end");
    return text_[at_];
  }
  void expect(char c) {
    if (peek() != c) fail(std::string("expected '") + c + "'");
    ++at_;
  }
  // Skips no space itself; parse_value's peek already has. substr clamps at the end, so a short
  // tail simply fails to match.
  bool take_word(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  JsonValue parse_value(int depth) {
    if (depth > kMaxDepth) fail("nesting too deep");
    const char c = peek();
    if (c == '{') return {parse_object(depth)};
    if (c == '[') return {parse_array(depth)};
    if (c == '"') return {parse_string()};
    if (take_word("true")) return {true};
    if (take_word("false")) return {false};
    if (take_word("null")) return {nullptr};
    // Anything else goes to the integer reader, so a bad token such as "tru" is reported there as
    // "expected a value".
    return {parse_integer()};
  }

  JsonObject parse_object(int depth) {
    expect('{');
    JsonObject object;
    if (peek() == '}') {
      ++at_;
      return object;
    }
    for (;;) {
      if (peek() != '"') fail("expected a key");
      std::string key = parse_string();
      expect(':');
      // The value is parsed before the key is checked, so a duplicate is reported at the offset
      // after its value; std::map keeps keys sorted, not in text order.
      if (!object.emplace(key, parse_value(depth + 1)).second) fail("duplicate key \"" + key + "\"");
      if (peek() == '}') {
        ++at_;
        return object;
      }
      expect(',');
    }
  }

  JsonArray parse_array(int depth) {
    expect('[');
    JsonArray array;
    if (peek() == ']') {
      ++at_;
      return array;
    }
    for (;;) {
      array.push_back(parse_value(depth + 1));
      if (peek() == ']') {
        ++at_;
        return array;
      }
      expect(',');
    }
  }

  // Plain ASCII strings; escapes of quote, backslash and slash only.
  std::string parse_string() {
    expect('"');
    std::string text;
    while (at_ < text_.size() && text_[at_] != '"') {
      char c = text_[at_++];
      // Bytes from 0x80 up pass through unchanged.
      if (static_cast<unsigned char>(c) < 0x20) fail("control character in a string");
      if (c == '\\') {
        // A backslash at the very end leaves the loop, and the check below reports the string as
        // unterminated.
        if (at_ >= text_.size()) break;
        c = text_[at_++];
        if (c != '"' && c != '\\' && c != '/') fail("unsupported escape");
      }
      text.push_back(c);
    }
    if (at_ >= text_.size()) fail("unterminated string");
    ++at_;
    return text;
  }

  std::int64_t parse_integer() {
    std::int64_t number = 0;
    const char* begin = text_.data() + at_;
    // from_chars takes a leading minus but not a plus, and accepts leading zeros ("007" reads 7);
    // 9223372036854775808 gives result_out_of_range and is refused.
    const auto [end, error] = std::from_chars(begin, text_.data() + text_.size(), number);
    if (error != std::errc{} || end == begin) fail("expected a value");
    at_ += static_cast<std::size_t>(end - begin);
    // "1.5" reads 1 and then stops at '.', which is refused here rather than left as trailing
    // text.
    if (at_ < text_.size() && (text_[at_] == '.' || text_[at_] == 'e' || text_[at_] == 'E')) fail("not a whole number");
    return number;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

template <typename T>
const T& typed(const JsonValue& value, const std::string& what, const char* kind) {
  // get_if never converts between alternatives, so asking for a boolean on an integer throws.
  if (const T* typed_value = std::get_if<T>(&value.value)) return *typed_value;
  throw std::invalid_argument(what + " must be " + kind);
}

}  // namespace

const JsonObject& JsonValue::object(const std::string& what) const { return typed<JsonObject>(*this, what, "an object"); }
const JsonArray& JsonValue::array(const std::string& what) const { return typed<JsonArray>(*this, what, "an array"); }
const std::string& JsonValue::string(const std::string& what) const { return typed<std::string>(*this, what, "a string"); }
std::int64_t JsonValue::integer(const std::string& what) const { return typed<std::int64_t>(*this, what, "a whole number"); }
bool JsonValue::boolean(const std::string& what) const { return typed<bool>(*this, what, "true or false"); }

JsonValue parse_json(std::string_view text) { return JsonParser(text).document(); }

}  // namespace cardsys_plan
