/*
 * Plans a card offline and renders the plan as JSON. PlannedCard builds a block map from the flash
 * description and the bad blocks, picks each chip's bad block tables, and fills a CardSystemSource
 * that points at its own settings and map. It then builds the CCardSystem from the context derived
 * from that source. plan_json reads the card's registers, budget, zones and role blocks into one
 * ordered JSON object. It writes the roles twice: once as chip-block addresses with the bank and
 * chip counts, once as planes.
 */
#include "tools/cardsys-plan/plan.h"

#include <algorithm>
#include <functional>
#include <span>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "cardsdk/api/card_settings.h"
#include "cardsdk/cardsys/card_system.h"
#include "cardsdk/cardsys/plane_addressing.h"

namespace cardsys_plan {
namespace {

// Two lowercase digits per byte, high nibble first: {0x1A, 0xF0} gives "1af0"; an empty span gives
// "".
std::string hex(std::span<const std::uint8_t> bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t byte : bytes) {
    text.push_back(digits[byte >> 4]);
    text.push_back(digits[byte & 0x0F]);
  }
  return text;
}

using Json = nlohmann::ordered_json;
using BlockFormat = std::function<Json(const plessa::CChipAndBlock&)>;

Json address_of(const plessa::CChipAndBlock& block) { return block.text(); }

// The plane a block lies on (null for no block).
BlockFormat plane_format(const plessa::CardFlashDescription& flash) {
  const plessa::PlaneAddressing addressing = plessa::PlaneAddressing::from_traits(flash.traits);
  // Clamped to at least 1; with fewer than two planes every block reports plane 0 and the
  // addressing is not consulted.
  const std::uint32_t planes = std::max<std::uint32_t>(flash.planes(), 1);
  return [addressing, planes](const plessa::CChipAndBlock& block) -> Json {
    if (block.is_none()) return nullptr;
    return planes < 2 ? 0u : static_cast<unsigned>(addressing.plane_of(block.block));
  };
}

// Keeps the order of `blocks`; each entry is whatever `format` returns for it.
template <typename Blocks>
Json listed(const Blocks& blocks, const BlockFormat& format) {
  Json list = Json::array();
  for (const plessa::CChipAndBlock& block : blocks) list.push_back(format(block));
  return list;
}

// Every chip's page pattern and good segments as the description gives
// them (all pages and segments unless it lists some).
void shape_pages(const FlashPlanInput& flash, plessa::CBlockMapArray& chip) {
  const plessa::FlashBlockGeometry& geometry = chip.geometry();
  // With no pages listed, the chip keeps its default pattern; otherwise the patterns are replaced
  // by a single one built from the listed pages.
  if (!flash.pages.empty()) {
    plessa::CBitArray pages(flash.flash.pages_per_block());
    for (std::uint32_t page : flash.pages) pages.set(page);
    chip.clear_patterns();
    chip.add_pattern(plessa::CBlockMap(std::move(pages), plessa::CBitArray(geometry.address_space(), true)));
  }
  // The segment bits are sized by the page's KiB count; with no segments listed the chip's
  // segments stay as shaped.
  if (!flash.segments.empty()) {
    plessa::CBitArray segments(flash.flash.page_kib());
    for (std::uint32_t segment : flash.segments) segments.set(segment);
    chip.set_segments(std::move(segments));
  }
}

plessa::CFlashBlockMap block_map_of(const PlanRequest& request) {
  const plessa::FlashBlockGeometry geometry = request.flash.flash.geometry();
  // Shaped for the present chips only, so a --bad entry on any other chip fails the contains()
  // check below.
  auto map = plessa::CFlashBlockMap::shaped(geometry, request.flash.flash.present_chips);
  for (unsigned chip : request.flash.flash.present_chips) shape_pages(request.flash, map.chip(chip));
  for (const auto& [chip, block] : request.bad_blocks) {
    // An absent chip or a block outside the geometry throws std::invalid_argument, e.g. "--bad
    // 3:99999 names no block".
    if (!map.contains(chip) || !geometry.is_block(block))
      throw std::invalid_argument("--bad " + std::to_string(chip) + ":" + std::to_string(block) + " names no block");
    map.chip(chip).mark_bad(block);
  }
  return map;
}

// Each chip's bad block tables: as given, or its first two good blocks.
void table_blocks_of(const PlanRequest& request, const plessa::CFlashBlockMap& map, plessa::CardSystemSource& source) {
  const plessa::FlashBlockGeometry geometry = request.flash.flash.geometry();
  for (unsigned chip : request.flash.flash.present_chips) {
    // Tables the description gives are taken as they are, without checking that those blocks are
    // good.
    auto given = request.flash.table_blocks.find(chip);
    if (given != request.flash.table_blocks.end()) {
      source.table_blocks[chip] = given->second;
      continue;
    }
    std::vector<std::uint16_t> good;
    // Scans the device blocks in order and stops at the second good one.
    for (std::uint16_t block : geometry.device_blocks()) {
      if (map.is_good(chip, block)) good.push_back(block);
      if (good.size() == 2) break;
    }
    // Fewer than two good blocks on a chip refuses the whole plan.
    if (good.size() < 2) throw std::invalid_argument("chip " + std::to_string(chip) + " has fewer than two good blocks");
    source.table_blocks[chip] = {good[0], good[1]};
  }
}

Json budget_json(const plessa::CCardSystem& card) {
  const plessa::CapacityBudget& b = card.budget();
  const plessa::LayoutBudget& l = b.layout;
  // nlohmann::ordered_json keeps these keys in this order in the output.
  return {{"g", b.good_blocks},
          {"S", b.system_blocks},
          {"D", l.data_blocks},
          {"T", l.random_tables},
          {"R", l.reserve},
          {"E", l.excess_spares},
          {"L", b.lut_root_blocks},
          {"lut_count", b.lut_count},
          {"random_tank", l.random_tank},
          {"seq_tank", l.seq_tank},
          {"protected", l.protected_blocks},
          {"file_system_blocks", l.file_system_blocks},
          {"H", b.code_bank_blocks},
          {"M", b.content_protection_blocks}};
}

Json zones_json(const plessa::CCardSystem& card, std::uint32_t block_kib) {
  Json zones = Json::array();
  for (const plessa::CLUTZone& zone : card.system_block().lut_zones()) {
    zones.push_back({{"index", zone.index()},
                     {"type", unsigned{zone.type()}},
                     {"first_logical_block", zone.first_logical_block()},
                     {"blocks", zone.block_count()},
                     {"first_sector", zone.first_sector(block_kib)},
                     {"first_chip", unsigned{zone.first_chip()}},
                     {"second_chip", unsigned{zone.second_chip()}}});
  }
  return zones;
}

// The roles' blocks, each given by `format` (its address, or its plane);
// the bank figures and active chips only `with_counts`.
Json roles_json(const plessa::CSystemBlock& layout, const BlockFormat& format, bool with_counts) {
  // Every list of role blocks goes through the same `format`, so the same structure serves both
  // the address view and the plane view.
  const auto addresses = [&format](const auto& blocks) { return listed(blocks, format); };
  Json random_tables = Json::array();
  // The loop runs for the budget's table count, and each table is cut to its first random_tank
  // entries; span::first needs random_tank no larger than the table.
  for (std::uint32_t table = 0; table < layout.budget().random_tables; ++table)
    random_tables.push_back(addresses(std::span(layout.random_write_tables()[table]).first(layout.budget().random_tank)));
  Json random_data = Json::array();
  for (const auto& table : layout.random_write_data()) random_data.push_back(addresses(table));
  Json roles;
  roles["system_entry"] = format(layout.system_entry());
  roles["image"] = format(layout.image());
  roles["sub_system_root"] = addresses(layout.sub_system_root());
  roles["secure_system"] = addresses(layout.secure_system());
  roles["wp_info"] = addresses(layout.wp_info());
  roles["lut_root"] = addresses(layout.lut_root());
  roles["lut"] = addresses(layout.lut_blocks());
  roles["random_write_tables"] = std::move(random_tables);
  roles["random_write_data"] = std::move(random_data);
  // Cut to the budget's seq_tank entries in the same way.
  roles["seq_write_tables"] = addresses(std::span(layout.seq_write_tables()).first(layout.budget().seq_tank));
  // Always two lists, one for each bank_code entry.
  roles["bank_code"] = Json::array({addresses(layout.bank_code()[0]), addresses(layout.bank_code()[1])});
  // Only the address view carries these counts; the plane view has no plane to give for them.
  if (with_counts) {
    roles["bank_count"] = layout.bank_count();
    roles["bank_packed"] = layout.bank_packed();
  }
  roles["content_protection"] = addresses(layout.content_protection());
  if (with_counts) roles["active_chips"] = layout.active_chips();
  return roles;
}

Json registers_json(const plessa::CardRegisters& registers) {
  const plessa::RootRegisters& root = registers.root;
  Json out;
  out["sd_cid"] = hex(registers.sd_cid);
  out["sd_csd"] = hex(root.sd_csd);
  out["sd_scr"] = hex(root.sd_scr);
  out["mmc_cid"] = hex(root.mmc_cid);
  out["mmc_csd"] = hex(root.mmc_csd);
  out["sd_status"] = hex(root.sd_status.image());
  out["ext_csd"] = hex(registers.ext_csd);
  out["switch_status"] = hex(registers.switch_status);
  out["system_status"] = hex(registers.system_status);
  out["power_on_init"] = hex(registers.power_on_init);
  return out;
}

}  // namespace

// The initialisers read the member request_, not the moved-from parameter. This works because
// request_ is declared before settings_ and map_ in the class.
PlannedCard::PlannedCard(PlanRequest request)
    : request_(std::move(request)),
      // The settings exactly as an opened card gets them, forced values
      // included: the registers and records are then the card's own.
      settings_(plessa::load_card_settings(request_.config_root)),
      map_(block_map_of(request_)) {
  // source_ holds pointers into this object's own settings_ and map_, which is why the class
  // deletes copying.
  source_.block_map = &map_;
  table_blocks_of(request_, map_, source_);
  source_.settings = &settings_;
  source_.config_root = request_.config_root;
  source_.extended_query = request_.flash.extended_query;
  source_.identified = request_.flash.identified;
  source_.controller_model = request_.flash.controller_model;
  // The context is derived only once source_ is complete; the CCardSystem is built last, from it.
  plessa::CardSystemContext context = plessa::card_system_context(source_, request_.flash.flash);
  // The description may state the page-map flag on its own.
  context.page_map = request_.flash.page_map;
  card_ = std::make_unique<plessa::CCardSystem>(context);
}

std::string plan_json(const PlannedCard& planned) {
  const PlanRequest& request = planned.request();
  const plessa::CCardSystem& card = planned.card();
  const plessa::CardRegisters& registers = card.registers();
  Json plan;
  // The registers' mmc flag picks the card type.
  plan["card_type"] = registers.mmc ? "MMC" : "SD";
  plan["high_capacity"] = registers.root.high_capacity;
  plan["user_bytes"] = card.system_block().user_capacity_bytes();
  plan["capacity_bytes"] = registers.root.capacity;
  // Integer division by 512: 1073741824 bytes gives 2097152 sectors; any remainder is dropped.
  plan["capacity_sectors"] = registers.root.capacity / 512;
  plan["budget"] = budget_json(card);
  plan["zones"] = zones_json(card, request.flash.flash.block_kib());
  plan["roles"] = roles_json(card.system_block(), BlockFormat(&address_of), true);
  // Same layout, written as planes and without the counts.
  plan["role_planes"] = roles_json(card.system_block(), plane_format(request.flash.flash), false);
  plan["registers"] = registers_json(registers);
  // dump() with no indent gives the whole plan on a single line.
  return plan.dump();
}

}  // namespace cardsys_plan
