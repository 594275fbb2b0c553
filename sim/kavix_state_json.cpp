#include "sim/kavix_state_json.h"

#include <cstdio>

#include "sim/json_text.h"

namespace qvsim {
namespace {

std::string id_text(const std::array<std::uint8_t, kavix_flash_id_bytes>& id) {
  std::string text;
  for (const std::uint8_t b : id) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02x", b);
    if (!text.empty()) text += ' ';
    text += hex;
  }
  return text;
}

void append_optional(std::string& out, const std::optional<std::string>& text) {
  if (text)
    append_json_string(out, *text);
  else
    out += "null";
}

void append_strings(std::string& out, const std::vector<std::string>& texts) {
  out += '[';
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) out += ',';
    append_json_string(out, texts[i]);
  }
  out += ']';
}

void append_numbers(std::string& out, const std::vector<std::uint32_t>& numbers) {
  out += '[';
  for (std::size_t k = 0; k < numbers.size(); ++k) {
    if (k) out += ',';
    out += std::to_string(numbers[k]);
  }
  out += ']';
}

}  // namespace

std::string_view kavix_mode_name(KavixMode mode) {
  switch (mode) {
    case KavixMode::normal: return "normal";
    case KavixMode::vendor: return "vendor";
    case KavixMode::closed: return "closed";
  }
  return "?";
}

std::string kavix_state_json(const KavixCardState& s) {
  std::string out = R"({"card":"kavix","controller_type":)" + std::to_string(s.controller_type);
  out += R"(,"model":)";
  append_optional(out, s.model);
  out += R"(,"mode":)";
  append_json_string(out, kavix_mode_name(s.mode));
  out += R"(,"program":)";
  append_optional(out, s.program ? std::optional<std::string>(vendor_program_kind_name(*s.program)) : std::nullopt);
  out += R"(,"power_ups":)" + std::to_string(s.power_ups);
  out += R"(,"boot":)";
  append_json_string(out, s.boot);
  out += R"(,"capacity":)" + std::to_string(s.capacity_bytes);
  out += R"(,"zones":[)";
  for (std::size_t i = 0; i < s.zones.size(); ++i) {
    const KavixBootZone& z = s.zones[i];
    if (i) out += ',';
    out += std::string(R"({"type":)") + std::to_string(z.type) +
           R"(,"first_block":)" + std::to_string(z.first_block) + R"(,"blocks":)" + std::to_string(z.blocks) +
           R"(,"chips":[)" + std::to_string(z.first_chip);
    if (z.second_chip != 0xFF) out += std::string(",") + std::to_string(z.second_chip);
    out += "]}";
  }
  out += ']';
  out += R"(,"chips":[)";
  for (std::size_t i = 0; i < s.chips.size(); ++i) {
    if (i) out += ',';
    out += R"({"position":)" + std::to_string(s.chips[i].position) + R"(,"part":)";
    append_json_string(out, s.chips[i].part);
    out += R"(,"id":)";
    append_json_string(out, id_text(s.chips[i].id));
    out += R"(,"bad_blocks":)";
    append_numbers(out, s.chips[i].bad_blocks);
    out += R"(,"factory_bad_blocks":)";
    append_numbers(out, s.chips[i].factory_bad_blocks);
    out += R"(,"grown_bad_blocks":)";
    append_numbers(out, s.chips[i].grown_bad_blocks);
    out += R"(,"erases":)" + std::to_string(s.chips[i].erases);
    out += R"(,"table":)" + kavix_table_json(s.chips[i].table) + '}';
  }
  out += R"(],"downloads":)";
  append_strings(out, s.downloads);
  out += R"(,"parameter_sectors":)" + std::to_string(s.parameter_sectors);
  out += R"(,"parameter_digest":)";
  out += s.parameter_digest ? "\"" + hex64(*s.parameter_digest) + "\"" : "null";
  out += R"(,"commands":{)";
  bool first = true;
  for (const auto& [name, count] : s.commands) {
    if (!first) out += ',';
    first = false;
    append_json_string(out, name);
    out += ':' + std::to_string(count);
  }
  out += R"(},"protocol_problems":)";
  append_strings(out, s.protocol_problems);
  out += '}';
  return out;
}

}  // namespace qvsim
