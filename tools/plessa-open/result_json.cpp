#include "tools/plessa-open/result_json.h"

#include <cstdio>

namespace plessa_open {

namespace {

std::string quoted(const std::string& utf8) {
  std::string out = "\"";
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string quoted_or_null(const std::optional<std::string>& text) { return text ? quoted(*text) : "null"; }

}  // namespace

std::string to_json(const CardRun& run) {
  return "{\"code\":" + std::to_string(run.code) + ",\"message\":" + quoted(run.message) +
         ",\"controller\":" + quoted_or_null(run.controller) + ",\"flash_id\":" + quoted_or_null(run.flash_id) + "}";
}

}  // namespace plessa_open
