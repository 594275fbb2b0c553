#include "tools/kavix-probe/probe_json.h"

#include <cstdio>

#include "platform/codepage.h"

namespace kavix_probe {

namespace {

std::string quoted(const std::wstring& text) {
  const std::string utf8 = platform::wide_to_utf8(text);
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

std::string hex(const plessa::CommandSector& sector) {
  std::string text;
  text.reserve(sector.size() * 2);
  for (const std::uint8_t byte : sector) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", byte);
    text += digits;
  }
  return text;
}

std::string timing_json(const plessa::FlashTimingRecord& t) {
  return "{\"clock_divider\":" + std::to_string(t.clock_divider) + ",\"clock_select\":" +
         std::to_string(t.clock_select) + ",\"power_word\":" + std::to_string(t.power_word) +
         ",\"high_speed\":" + std::to_string(t.high_speed) + ",\"speed_1\":" + std::to_string(t.speed_1) +
         ",\"speed_2\":" + std::to_string(t.speed_2) + "}";
}

std::string identification_json(const Identification& id) {
  std::string chips;
  for (const unsigned chip : id.chips) chips += (chips.empty() ? "" : ",") + std::to_string(chip);
  std::string json = "{\"controller_type\":" + std::to_string(id.controller_type) +
                     ",\"model\":" + quoted(id.model_text) + ",\"controller_part\":" + quoted(id.controller_part) +
                     ",\"part\":" + quoted(id.flash_part) + ",\"flash_id\":" + quoted(id.flash_id) +
                     ",\"flash_id_text\":" + quoted(id.flash_id_text) + ",\"chips\":[" + chips +
                     "],\"single_bus\":" + (id.single_bus ? "true" : "false") + ",\"parameter_sector\":\"" +
                     hex(id.parameter_sector) + "\"";
  if (id.timing) json += ",\"timing\":" + timing_json(*id.timing);
  return json + "}";
}

}  // namespace

std::string to_json(const Outcome& outcome) {
  if (const auto* id = std::get_if<Identification>(&outcome)) return identification_json(*id);
  return failure_json(std::get<Failure>(outcome));
}

std::string failure_json(const Failure& failure) {
  return "{\"error\":{\"code\":" + std::to_string(failure.code) + ",\"message\":" + quoted(failure.message) + "}}";
}

}  // namespace kavix_probe
