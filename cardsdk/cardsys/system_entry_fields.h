#pragma once
// Works out the System Entry's values from the flash description, the
// reference chip's block map entry, the settings and the controller, all
// handed in as plain figures so that the rules can be proven offline.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cardsdk/cardsys/read_retry.h"
#include "cardsdk/cardsys/register_inputs.h"
#include "cardsdk/cardsys/speed_table.h"
#include "cardsdk/cardsys/system_block.h"
#include "cardsdk/cardsys/system_entry_record.h"

namespace plessa {

struct SystemEntryChip {
  bool present = false;
  std::uint8_t maker = 0;
};

struct SystemEntryInputs {
  RegisterFlashFigures flash;  // traits words, maker code, ID text
  std::array<SystemEntryChip, 8> chips{};
  std::uint8_t reference_chip = 0;
  std::uint32_t pages_per_block = 0;
  std::uint32_t row_bytes = 0;
  std::uint32_t page_kib = 0;
  std::uint32_t parity_bytes = 0;  // ECC parity bytes per segment
  bool mode_flag = false;          // the flash description's mode flag
  std::vector<std::uint8_t> page_bit_map;     // first page bit map of the reference chip's entry
  std::vector<std::uint8_t> segment_bit_map;  // its segment bit map (bit i = byte i / 8, LSB first)
  std::vector<std::uint8_t> pages_to_test;    // the flash description's bit array
  bool page_map_flag = false;                 // the block map's page-map flag
  bool extended_hw_id = false;                // the controller's extended query
  // Settings: [System] "Samsung Data Reg Cmd", "Code Bank Verification"
  // (default 1), "Power Fail Retry Count", "Debug Mode 4 Sys Entry", "FW in Group Page A".
  std::uint32_t samsung_data_reg_cmd = 0;
  std::uint32_t code_bank_verification = 1;
  std::uint32_t power_fail_retry = 0;
  std::uint32_t debug_mode = 0;
  std::uint32_t fw_in_group_page_a = 0;
  // [Page A] of BadBlockTest.ini under the flash ID text, when the file has it.
  std::optional<std::vector<std::uint32_t>> group_page_a;
  SpeedTable speed;
  unsigned scr_index = 0;
  std::uint32_t zone0_type = 1;
  std::vector<std::uint8_t> power_on_init;
  RegisterImage sd_cid{};
  ReadRetryData read_retry;
};

std::uint32_t firmware_variant(const SystemEntryInputs& in) noexcept;
std::array<std::uint16_t, 3> group_page_values(const SystemEntryInputs& in, std::uint16_t good_pages);

SystemEntryFields system_entry_fields(const SystemEntryInputs& in, const CSystemBlock& layout);

}  // namespace plessa
