// Opening a card: know its bad blocks, erase what the card system will use,
// keep the bad block tables on the card current, then build the card system
// and tell the controller it is done.
#include <array>
#include <cstdint>

#include "cardsdk/api/device_operations.h"
#include "cardsdk/api/export_guard.h"
#include "cardsdk/base/error.h"
#include "cardsdk/base/progress.h"
#include "cardsdk/base/storage_cmd.h"

namespace plessa {

namespace {

// Erase Type 0 runs only the bad block creation.
constexpr int kEraseGoodBlocks = 1;
// Erase Type 2 erases every block first, and the scan then ignores the stored tables. Any value
// other than 1 or 2 runs only the bad block creation, like 0, with the stored tables read.
constexpr int kEraseEverything = 2;
// With fewer good blocks than this, the opening stops before the card system is built.
constexpr std::int64_t kFewestGoodBlocks = 64;
constexpr std::uint8_t kClosingCommand = 0x65;

// All blocks of all chips minus those the map marks bad, computed in 64 bits. For example, 4096
// blocks per device, 2 chips and 100 bad blocks give 8192 - 100 = 8092.
std::int64_t good_block_count(const CCardInfo& slot) {
  const std::int64_t blocks = std::int64_t{slot.blocks_per_device()} * slot.chip_count();
  return blocks - std::int64_t{slot.bad_block_map().bad_block_count()};
}

void require_enough_good_blocks(const CCardInfo& slot) {
  if (good_block_count(slot) < kFewestGoodBlocks)
    throw CError(error_code::too_many_bad_blocks, L"[Error] : Too many bad block.");
}

// Byte 0 = 0x65 written to sector 0, then sector 0 read back.
void send_closing_command(CCardInfo& slot) {
  // The closing command goes straight through the disk back end; a slot whose handle was never
  // opened fails with the generic code.
  CDiskIo* disk = slot.channel().disk();
  if (disk == nullptr) throw CError(L"[Error] : The device is not open.");
  std::array<std::uint8_t, kSectorSize> sector{};
  sector[0] = kClosingCommand;
  write_sectors_or_throw(*disk, 0, 1, sector.data());
  read_sectors_or_throw(*disk, 0, 1, sector.data());
}

void keep_bad_block_tables(CCardInfo& slot, CardOpenSteps& steps, unsigned scanned_chips,
                           const CFlashBlock& new_bad_blocks) {
  // The tables are written only when the scan covered at least one chip or an erase added bad
  // blocks.
  if (scanned_chips == 0 && new_bad_blocks.empty()) return;
  if (!new_bad_blocks.empty()) {
    slot.trace(L"AddBadBlock()");
    slot.bad_block_map().add_bad_blocks(new_bad_blocks);
  }
  slot.trace(L"WriteBuildingParams()");
  steps.write_building_params(slot);
}

void create_card_system(CCardInfo& slot, CardOpenSteps& steps, CProgress& progress) {
  slot.trace(L"CreateCardSystem()");
  // This check comes after the tables are kept, so blocks that failed to erase count against the
  // 64.
  require_enough_good_blocks(slot);
  FirstSystemSector first_sector{};
  // Only byte 0 is 0xFF and the rest are zero; the library's own build step ignores this sector.
  first_sector[0] = 0xFF;
  steps.build_card_system(slot, first_sector, progress);
  send_closing_command(slot);
  slot.trace(L"done...");
}

void run_opening(CCardInfo& slot, CardOpenSteps& steps, std::uint8_t* break_byte) {
  // Read from [Flash] of the merged settings, with 1 as the default when the key is absent.
  const int erase_type = slot.settings().read_int(L"Flash", L"Erase Type", kEraseGoodBlocks);
  CFlashBlock new_bad_blocks;
  CDummyProgress progress;
  slot.trace(L"CreateBadBlock()");
  if (erase_type == kEraseEverything) {
    slot.trace(L"EraseAllBlock()");
    steps.erase_all_blocks(slot, break_byte, progress, new_bad_blocks);
  }
  // Returns the number of chips it scanned, which decides below whether the tables are written.
  const unsigned scanned_chips = steps.create_bad_blocks(slot, erase_type != kEraseEverything);
  if (erase_type == kEraseGoodBlocks) {
    slot.trace(L"EraseAllGoodBlock()");
    CFlashBlock failed;
    steps.erase_all_good_blocks(slot, break_byte, progress, failed);
    // Blocks that fail the good-block erase join the new bad blocks; at most one of the two erases
    // runs per opening.
    for (const auto& [chip, blocks] : failed.chips()) {
      for (const std::uint16_t block : blocks) new_bad_blocks.add(chip, block);
    }
  }
  keep_bad_block_tables(slot, steps, scanned_chips, new_bad_blocks);
  create_card_system(slot, steps, progress);
}

}  // namespace

void open_card(CCardInfo& slot, CardOpenSteps& steps, std::uint8_t* break_byte) {
  // Every failure stays in the slot, and the caller learns of it through the error code.
  run_guarded(slot, [&] { run_opening(slot, steps, break_byte); });
}

}  // namespace plessa
