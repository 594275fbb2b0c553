/*
 * Turns a BlockReport into its single JSON line. There is one entry per chip listed in
 * report.chips; the erase fields appear only when erase_type is set; the command counts come last.
 */
#include "tools/kavix-probe/block_report.h"

#include "tools/kavix-probe/json_output.h"

namespace kavix_probe {
namespace {

Json chips_json(const BlockReport& report) {
  Json chips = Json::array();
  for (const unsigned chip : report.chips) {
    // at() throws std::out_of_range if a listed chip has no table-block entry.
    const plessa::TableBlocks& tables = report.slot.table_blocks.at(chip);
    Json entry;
    entry["chip"] = chip;
    // A chip missing from the map reports an empty bad-block list instead of failing.
    entry["bad_blocks"] =
        report.slot.map.contains(chip) ? report.slot.map.chip(chip).bad_blocks() : std::vector<std::uint16_t>{};
    entry["table_blocks"] = {tables.first, tables.second};
    chips.push_back(std::move(entry));
  }
  return chips;
}

Json new_bad_json(const plessa::CFlashBlock& blocks) {
  Json out = Json::array();
  for (const auto& [chip, list] : blocks.chips()) {
    Json entry;
    entry["chip"] = chip;
    entry["blocks"] = list;
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace

std::string block_report_json(const BlockReport& report) {
  Json json;
  json["scanned_mask"] = report.scanned_mask;
  json["map_has_defects"] = report.slot.map_has_defects;
  json["chips"] = chips_json(report);
  // Scan leaves erase_type empty, so "new_bad_blocks" is omitted there even if the list is empty.
  if (report.erase_type) {
    json["erase_type"] = *report.erase_type;
    json["new_bad_blocks"] = new_bad_json(report.new_bad_blocks);
  }
  // std::map keeps keys sorted, so the command kinds print alphabetically.
  json["commands"] = Json(report.commands);
  return json_line(json);
}

}  // namespace kavix_probe
