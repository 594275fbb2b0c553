#pragma once
// Builds every record of a card system from its block layout, registers,
// System Entry values and firmware, ready for write_card_system. Nothing is
// written here, so every failure comes before the flash is touched.

#include <cstdint>
#include <optional>
#include <span>

#include "cardsdk/cardsys/bank_code.h"
#include "cardsdk/cardsys/card_system_writer.h"
#include "cardsdk/cardsys/root_registers.h"
#include "cardsdk/cardsys/system_block.h"
#include "cardsdk/cardsys/system_entry_record.h"
#include "cardsdk/cardsys/write_table_records.h"

namespace plessa {

struct CardSystemRecordInputs {
  const CSystemBlock* layout = nullptr;
  const RootRegisters* registers = nullptr;
  SystemEntryFields entry;
  SystemEntryImages images;
  SeqWriteTableFlash seq_flash;
  unsigned planes = 1;
  std::uint32_t page_kib = 0;
  std::uint32_t block_kib = 0;
  BankCodeShape bank_shape;
  std::span<const std::uint8_t> firmware;  // as read by read_bank_code_firmware
  std::optional<SecureSystemData> secure;  // SD cards with content protection
};

CardSystemRecords build_card_system_records(const CardSystemRecordInputs& in);

}  // namespace plessa
