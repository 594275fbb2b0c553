/*
 * Turns a probe Outcome into one line of JSON. to_json picks the variant's alternative and sends
 * an Identification through identification_json and a Failure through failure_json; both build a
 * Json object and hand it to json_line for the text. Sector bytes go out as hex, and texts pass
 * through utf8.
 */
#include "tools/kavix-probe/probe_json.h"

#include "tools/kavix-probe/json_output.h"

namespace kavix_probe {

namespace {

// Writes two lowercase digits per byte, high nibble first, with no separators: bytes 0x01 0x26
// give "0126", and an empty sector gives an empty string.
std::string hex(const plessa::CommandSector& sector) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(sector.size() * 2);
  for (const std::uint8_t byte : sector) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

Json timing_json(const plessa::FlashTimingRecord& t) {
  return {{"clock_divider", t.clock_divider}, {"clock_select", t.clock_select}, {"power_word", t.power_word},
          {"high_speed", t.high_speed},       {"speed_1", t.speed_1},           {"speed_2", t.speed_2}};
}

std::string identification_json(const Identification& id) {
  Json json;
  json["controller_type"] = id.controller_type;
  json["model"] = utf8(id.model_text);
  json["controller_part"] = utf8(id.controller_part);
  json["part"] = utf8(id.flash_part);
  json["flash_id"] = utf8(id.flash_id);
  json["flash_id_text"] = utf8(id.flash_id_text);
  json["chips"] = id.chips;
  json["single_bus"] = id.single_bus;
  json["parameter_sector"] = hex(id.parameter_sector);
  // The "timing" key is written only when timing is present, so readers must treat it as optional.
  if (id.timing) json["timing"] = timing_json(*id.timing);
  return json_line(json);
}

}  // namespace

std::string to_json(const Outcome& outcome) {
  // An outcome that holds no Identification is read as a Failure.
  if (const auto* id = std::get_if<Identification>(&outcome)) return identification_json(*id);
  return failure_json(std::get<Failure>(outcome));
}

std::string failure_json(const Failure& failure) {
  Json error;
  error["code"] = failure.code;
  error["message"] = utf8(failure.message);
  Json json;
  json["error"] = std::move(error);
  return json_line(json);
}

}  // namespace kavix_probe
