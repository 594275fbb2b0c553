/*
 * Serialises built registers into one JSON object whose keys print in insertion order, because
 * ordered_json is used. Summary fields come first, then the speed table, then each register as
 * lowercase hex under "registers".
 */
#include "tools/cardsys-registers/registers_json.h"

#include <span>

#include <nlohmann/json.hpp>

namespace cardsys_registers {
namespace {

// Two lowercase digits per byte, high nibble first, no separators: {0x0A, 0xF3} gives "0af3", and
// an empty span gives "".
std::string hex(std::span<const std::uint8_t> bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t byte : bytes) {
    text.push_back(digits[byte >> 4]);
    text.push_back(digits[byte & 0x0F]);
  }
  return text;
}

}  // namespace

std::string registers_json(const plessa::CardRegisters& registers, const plessa::CardRegisterInputs& inputs) {
  const plessa::RootRegisters& root = registers.root;
  nlohmann::ordered_json hex_registers;
  hex_registers["sd_cid"] = hex(registers.sd_cid);
  hex_registers["sd_csd"] = hex(root.sd_csd);
  hex_registers["sd_scr"] = hex(root.sd_scr);
  hex_registers["mmc_cid"] = hex(root.mmc_cid);
  hex_registers["mmc_csd"] = hex(root.mmc_csd);
  hex_registers["sd_status"] = hex(root.sd_status.image());
  hex_registers["ext_csd"] = hex(registers.ext_csd);
  hex_registers["switch_status"] = hex(registers.switch_status);
  hex_registers["system_status"] = hex(registers.system_status);
  hex_registers["power_on_init"] = hex(registers.power_on_init);

  nlohmann::ordered_json out;
  // The mmc flag alone picks the label; every other case prints "SD".
  out["card_type"] = registers.mmc ? "MMC" : "SD";
  out["high_capacity"] = root.high_capacity;
  out["forced_sd11"] = root.forced_sd11;
  out["debug"] = registers.debug;
  // The input capacity is printed beside root's computed capacity so the two can be compared.
  out["user_bytes"] = inputs.capacity.user_bytes;
  out["capacity_bytes"] = root.capacity;
  // Truncating division by 512: 1000000 bytes gives 1953 sectors.
  out["capacity_sectors"] = root.capacity / 512;
  // Set as an empty array first, so "speed_table" is [] rather than null when there are no
  // entries.
  out["speed_table"] = nlohmann::ordered_json::array();
  for (const auto entry : registers.speed.entries) out["speed_table"].push_back(entry);
  out["registers"] = std::move(hex_registers);
  return out.dump();
}

}  // namespace cardsys_registers
