#include "tools/cardsys-plan/plan.h"

#include <algorithm>
#include <functional>
#include <span>
#include <sstream>
#include <stdexcept>

#include "cardsdk/cardsys/card_system.h"
#include "cardsdk/cardsys/card_system_settings.h"
#include "cardsdk/cardsys/plane_addressing.h"

namespace cardsys_plan {
namespace {

std::string hex(std::span<const std::uint8_t> bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t byte : bytes) {
    text.push_back(digits[byte >> 4]);
    text.push_back(digits[byte & 0x0F]);
  }
  return text;
}

using BlockFormat = std::function<std::string(const plessa::CChipAndBlock&)>;

std::string address_text(const plessa::CChipAndBlock& block) { return "\"" + block.text() + "\""; }

// The plane a block lies on (null for no block).
BlockFormat plane_format(const plessa::CardFlashDescription& flash) {
  const plessa::PlaneAddressing addressing = plessa::PlaneAddressing::from_traits(flash.traits);
  const std::uint32_t planes = std::max<std::uint32_t>(flash.planes(), 1);
  return [addressing, planes](const plessa::CChipAndBlock& block) -> std::string {
    if (block.is_none()) return "null";
    return planes < 2 ? "0" : std::to_string(addressing.plane_of(block.block));
  };
}

template <typename Blocks>
std::string listed(const Blocks& blocks, const BlockFormat& format) {
  std::string text = "[";
  bool first = true;
  for (const plessa::CChipAndBlock& block : blocks) {
    text += (first ? "" : ",") + format(block);
    first = false;
  }
  return text + "]";
}

plessa::CFlashBlockMap block_map_of(const PlanRequest& request) {
  const plessa::FlashBlockGeometry geometry = request.flash.flash.geometry();
  auto map = plessa::CFlashBlockMap::shaped(geometry, request.flash.flash.present_chips);
  for (const auto& [chip, block] : request.bad_blocks) {
    if (!map.contains(chip) || !geometry.is_block(block))
      throw std::invalid_argument("--bad " + std::to_string(chip) + ":" + std::to_string(block) + " names no block");
    map.chip(chip).mark_bad(block);
  }
  return map;
}

// Each chip's bad block tables: as given, or its first two good blocks.
void table_blocks_of(const PlanRequest& request, const plessa::CFlashBlockMap& map, plessa::CardSystemContext& context) {
  const plessa::FlashBlockGeometry geometry = request.flash.flash.geometry();
  for (unsigned chip : request.flash.flash.present_chips) {
    auto given = request.flash.table_blocks.find(chip);
    if (given != request.flash.table_blocks.end()) {
      context.first_table_blocks[chip] = given->second.first;
      context.second_table_blocks[chip] = given->second.second;
      continue;
    }
    std::vector<std::uint16_t> good;
    for (std::uint16_t block : geometry.device_blocks()) {
      if (map.is_good(chip, block)) good.push_back(block);
      if (good.size() == 2) break;
    }
    if (good.size() < 2) throw std::invalid_argument("chip " + std::to_string(chip) + " has fewer than two good blocks");
    context.first_table_blocks[chip] = good[0];
    context.second_table_blocks[chip] = good[1];
  }
}

void write_budget(std::ostringstream& out, const plessa::CCardSystem& card) {
  const plessa::CapacityBudget& b = card.budget();
  const plessa::LayoutBudget& l = b.layout;
  out << ",\"budget\":{\"g\":" << b.good_blocks << ",\"S\":" << b.system_blocks << ",\"D\":" << l.data_blocks
      << ",\"T\":" << l.random_tables << ",\"R\":" << l.reserve << ",\"E\":" << l.excess_spares
      << ",\"L\":" << b.lut_root_blocks << ",\"lut_count\":" << b.lut_count << ",\"random_tank\":" << l.random_tank
      << ",\"seq_tank\":" << l.seq_tank << ",\"protected\":" << l.protected_blocks
      << ",\"file_system_blocks\":" << l.file_system_blocks
      << ",\"H\":" << b.code_bank_blocks << ",\"M\":" << b.content_protection_blocks << "}";
}

void write_zones(std::ostringstream& out, const plessa::CCardSystem& card, std::uint32_t block_kib) {
  out << ",\"zones\":[";
  bool first = true;
  for (const plessa::CLUTZone& zone : card.system_block().lut_zones()) {
    out << (first ? "" : ",") << "{\"index\":" << zone.index() << ",\"type\":" << unsigned{zone.type()}
        << ",\"first_logical_block\":" << zone.first_logical_block() << ",\"blocks\":" << zone.block_count()
        << ",\"first_sector\":" << zone.first_sector(block_kib) << ",\"first_chip\":" << unsigned{zone.first_chip()}
        << ",\"second_chip\":" << unsigned{zone.second_chip()} << "}";
    first = false;
  }
  out << "]";
}

// The roles' blocks, each written by `format` (its address, or its plane);
// the bank figures and active chips only `with_counts`.
void write_roles(std::ostringstream& out, const plessa::CSystemBlock& layout, const char* name, const BlockFormat& format,
                 bool with_counts) {
  const auto address = format;
  const auto addresses = [&format](const auto& blocks) { return listed(blocks, format); };
  out << ",\"" << name << "\":{\"system_entry\":" << address(layout.system_entry()) << ",\"image\":" << address(layout.image())
      << ",\"sub_system_root\":" << addresses(layout.sub_system_root())
      << ",\"secure_system\":" << addresses(layout.secure_system()) << ",\"wp_info\":" << addresses(layout.wp_info())
      << ",\"lut_root\":" << addresses(layout.lut_root()) << ",\"lut\":" << addresses(layout.lut_blocks())
      << ",\"random_write_tables\":[";
  for (std::uint32_t table = 0; table < layout.budget().random_tables; ++table)
    out << (table ? "," : "") << addresses(std::span(layout.random_write_tables()[table]).first(layout.budget().random_tank));
  out << "],\"random_write_data\":[";
  for (std::size_t table = 0; table < layout.random_write_data().size(); ++table)
    out << (table ? "," : "") << addresses(layout.random_write_data()[table]);
  out << "],\"seq_write_tables\":" << addresses(std::span(layout.seq_write_tables()).first(layout.budget().seq_tank))
      << ",\"bank_code\":[" << addresses(layout.bank_code()[0]) << "," << addresses(layout.bank_code()[1]) << "]";
  if (with_counts)
    out << ",\"bank_count\":" << layout.bank_count() << ",\"bank_packed\":" << (layout.bank_packed() ? "true" : "false");
  out << ",\"content_protection\":" << addresses(layout.content_protection());
  if (with_counts) {
    out << ",\"active_chips\":[";
    for (std::size_t i = 0; i < layout.active_chips().size(); ++i) out << (i ? "," : "") << layout.active_chips()[i];
    out << "]";
  }
  out << "}";
}

void write_registers(std::ostringstream& out, const plessa::CardRegisters& registers) {
  const plessa::RootRegisters& root = registers.root;
  out << ",\"registers\":{\"sd_cid\":\"" << hex(registers.sd_cid) << "\",\"sd_csd\":\"" << hex(root.sd_csd)
      << "\",\"sd_scr\":\"" << hex(root.sd_scr) << "\",\"mmc_cid\":\"" << hex(root.mmc_cid) << "\",\"mmc_csd\":\""
      << hex(root.mmc_csd) << "\",\"sd_status\":\"" << hex(root.sd_status.image()) << "\",\"ext_csd\":\""
      << hex(registers.ext_csd) << "\",\"switch_status\":\"" << hex(registers.switch_status)
      << "\",\"system_status\":\"" << hex(registers.system_status) << "\",\"power_on_init\":\""
      << hex(registers.power_on_init) << "\"}";
}

}  // namespace

std::string plan_json(const PlanRequest& request) {
  plessa::CIniFile settings = plessa::load_card_system_settings(request.config_root);
  const plessa::CFlashBlockMap map = block_map_of(request);
  plessa::CardSystemContext context;
  context.flash = &request.flash.flash;
  context.block_map = &map;
  table_blocks_of(request, map, context);
  context.page_map = request.flash.page_map;
  context.extended_query = request.flash.extended_query;
  context.settings = &settings;
  context.config_root = request.config_root;
  const plessa::CCardSystem card(context);

  const plessa::CardRegisters& registers = card.registers();
  std::ostringstream out;
  out << "{\"card_type\":\"" << (registers.mmc ? "MMC" : "SD") << "\",\"high_capacity\":"
      << (registers.root.high_capacity ? "true" : "false")
      << ",\"user_bytes\":" << card.system_block().user_capacity_bytes()
      << ",\"capacity_bytes\":" << registers.root.capacity << ",\"capacity_sectors\":" << registers.root.capacity / 512;
  write_budget(out, card);
  write_zones(out, card, request.flash.flash.block_kib());
  write_roles(out, card.system_block(), "roles", BlockFormat(&address_text), true);
  write_roles(out, card.system_block(), "role_planes", plane_format(request.flash.flash), false);
  write_registers(out, registers);
  out << "}";
  return out.str();
}

}  // namespace cardsys_plan
