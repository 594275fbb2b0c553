#include "tools/cardsys-registers/registers_json.h"

#include <span>
#include <sstream>

namespace cardsys_registers {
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

const char* boolean(bool value) { return value ? "true" : "false"; }

}  // namespace

std::string registers_json(const plessa::CardRegisters& registers, const plessa::CardRegisterInputs& inputs) {
  const plessa::RootRegisters& root = registers.root;
  std::ostringstream out;
  out << "{\"card_type\":\"" << (registers.mmc ? "MMC" : "SD") << "\",\"high_capacity\":"
      << boolean(root.high_capacity) << ",\"forced_sd11\":" << boolean(root.forced_sd11)
      << ",\"debug\":" << boolean(registers.debug) << ",\"user_bytes\":" << inputs.capacity.user_bytes
      << ",\"capacity_bytes\":" << root.capacity << ",\"capacity_sectors\":" << root.capacity / 512
      << ",\"speed_table\":[";
  for (std::size_t i = 0; i < registers.speed.entries.size(); ++i) out << (i ? "," : "") << registers.speed.entries[i];
  out << "],\"registers\":{"
      << "\"sd_cid\":\"" << hex(registers.sd_cid) << "\""
      << ",\"sd_csd\":\"" << hex(root.sd_csd) << "\""
      << ",\"sd_scr\":\"" << hex(root.sd_scr) << "\""
      << ",\"mmc_cid\":\"" << hex(root.mmc_cid) << "\""
      << ",\"mmc_csd\":\"" << hex(root.mmc_csd) << "\""
      << ",\"sd_status\":\"" << hex(root.sd_status.image()) << "\""
      << ",\"ext_csd\":\"" << hex(registers.ext_csd) << "\""
      << ",\"switch_status\":\"" << hex(registers.switch_status) << "\""
      << ",\"system_status\":\"" << hex(registers.system_status) << "\""
      << ",\"power_on_init\":\"" << hex(registers.power_on_init) << "\"}}";
  return out.str();
}

}  // namespace cardsys_registers
