#include "tools/kavix-probe/block_report.h"

namespace kavix_probe {
namespace {

template <typename Numbers>
std::string number_list(const Numbers& numbers) {
  std::string out = "[";
  for (const auto n : numbers) out += (out.size() > 1 ? "," : "") + std::to_string(n);
  return out + "]";
}

std::string chips_json(const BlockReport& report) {
  std::string out = "[";
  for (const unsigned chip : report.chips) {
    if (out.size() > 1) out += ',';
    const plessa::TableBlocks& tables = report.slot.table_blocks.at(chip);
    const std::vector<std::uint16_t> bad =
        report.slot.map.contains(chip) ? report.slot.map.chip(chip).bad_blocks() : std::vector<std::uint16_t>{};
    out += "{\"chip\":" + std::to_string(chip) + ",\"bad_blocks\":" + number_list(bad) + ",\"table_blocks\":[" +
           std::to_string(tables.first) + "," + std::to_string(tables.second) + "]}";
  }
  return out + "]";
}

std::string new_bad_json(const plessa::CFlashBlock& blocks) {
  std::string out = "[";
  for (const auto& [chip, list] : blocks.chips()) {
    if (out.size() > 1) out += ',';
    out += "{\"chip\":" + std::to_string(chip) + ",\"blocks\":" + number_list(list) + "}";
  }
  return out + "]";
}

std::string commands_json(const std::map<std::string, unsigned>& commands) {
  std::string out = "{";
  for (const auto& [kind, count] : commands) {
    if (out.size() > 1) out += ',';
    out += "\"" + kind + "\":" + std::to_string(count);
  }
  return out + "}";
}

}  // namespace

std::string block_report_json(const BlockReport& report) {
  std::string out = "{\"scanned_mask\":" + std::to_string(report.scanned_mask) +
                    ",\"map_has_defects\":" + (report.slot.map_has_defects ? "true" : "false") +
                    ",\"chips\":" + chips_json(report);
  if (report.erase_type)
    out += ",\"erase_type\":" + std::to_string(*report.erase_type) +
           ",\"new_bad_blocks\":" + new_bad_json(report.new_bad_blocks);
  return out + ",\"commands\":" + commands_json(report.commands) + "}";
}

}  // namespace kavix_probe
