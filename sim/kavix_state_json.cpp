/*
 * Builds the one JSON line that describes a simulated Kavix card from its KavixCardState. The
 * helpers turn id bytes, optional strings, boot zones and chips into JsonObject values, and
 * kavix_state_json puts them together and hands them to json_line. Each chip's stored table is
 * added by parsing the text that kavix_table_json returns, so it nests as an object or null, not
 * as a quoted string.
 */
#include "sim/kavix_state_json.h"

#include <cstdio>

#include "sim/json_text.h"

namespace qvsim {
namespace {

// Each byte becomes two lowercase hex digits, with one space between bytes and none at either end;
// bytes 0xEC, 0xDA give "ec da".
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

// A missing string becomes JSON null rather than an empty string.
JsonObject optional_text(const std::optional<std::string>& text) {
  return text ? JsonObject(*text) : JsonObject(nullptr);
}

JsonObject zone_object(const KavixBootZone& z) {
  JsonObject zone;
  zone["type"] = z.type;
  zone["first_block"] = z.first_block;
  zone["blocks"] = z.blocks;
  zone["chips"] = JsonObject::array({z.first_chip});
  // 0xFF in second_chip means the zone has one chip, so the list is [first_chip]; any other value
  // gives [first_chip, second_chip].
  if (z.second_chip != 0xFF) zone["chips"].push_back(z.second_chip);
  return zone;
}

JsonObject chip_object(const KavixCardState::Chip& c) {
  JsonObject chip;
  chip["position"] = c.position;
  chip["part"] = c.part;
  chip["id"] = id_text(c.id);
  chip["bad_blocks"] = c.bad_blocks;
  chip["factory_bad_blocks"] = c.factory_bad_blocks;
  chip["grown_bad_blocks"] = c.grown_bad_blocks;
  chip["erases"] = c.erases;
  // The table's own JSON text, as the table records write it.
  chip["table"] = JsonObject::parse(kavix_table_json(c.table));
  return chip;
}

}  // namespace

std::string_view kavix_mode_name(KavixMode mode) {
  switch (mode) {
    case KavixMode::normal: return "normal";
    case KavixMode::vendor: return "vendor";
    case KavixMode::closed: return "closed";
  }
  // Reached only for a value outside the three enumerators, such as one cast from an integer.
  return "?";
}

std::string kavix_state_json(const KavixCardState& s) {
  JsonObject state;
  state["card"] = "kavix";
  state["controller_type"] = s.controller_type;
  state["model"] = optional_text(s.model);
  state["mode"] = std::string(kavix_mode_name(s.mode));
  // A program that is present is named through vendor_program_kind_name; none gives null.
  state["program"] =
      optional_text(s.program ? std::optional<std::string>(vendor_program_kind_name(*s.program)) : std::nullopt);
  state["power_ups"] = s.power_ups;
  state["boot"] = s.boot;
  state["capacity"] = s.capacity_bytes;
  // Set before the loop so that a card with no zones still gets an empty array.
  state["zones"] = JsonObject::array();
  for (const KavixBootZone& zone : s.zones) state["zones"].push_back(zone_object(zone));
  state["chips"] = JsonObject::array();
  for (const KavixCardState::Chip& chip : s.chips) state["chips"].push_back(chip_object(chip));
  state["downloads"] = s.downloads;
  state["parameter_sectors"] = s.parameter_sectors;
  state["parameter_digest"] = s.parameter_digest ? JsonObject(hex64(*s.parameter_digest)) : JsonObject(nullptr);
  // Each command name becomes a key that holds its count.
  state["commands"] = JsonObject::object();
  for (const auto& [name, count] : s.commands) state["commands"][name] = count;
  state["protocol_problems"] = s.protocol_problems;
  return json_line(state);
}

}  // namespace qvsim
