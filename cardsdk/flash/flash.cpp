/*
 * Identifies the flash on a card. The ID record is split per chip position, the present chips are
 * counted and checked for one common maker, and the lowest present position becomes the reference
 * chip, whose maker byte and ID text are kept. Identify then loads the traits, shapes the bad
 * block map, checks support and takes the ECC class, in that order.
 */
#include "cardsdk/flash/flash.h"

#include "cardsdk/base/error.h"
#include "cardsdk/base/tracer.h"

namespace plessa {

namespace {

constexpr std::size_t kTraceIndent = 1;

}  // namespace

void CFlash::SetFlashIds(const FlashIdRecord& record, int) {
  raw_ids_ = split_flash_id_record(record);
  present_.fill(false);
  chip_count_ = 0;
  bool even = false;
  bool odd = false;
  int first_maker = -1;
  for (std::size_t chip = 0; chip < kChipPositions; ++chip) {
    if (!is_chip_present(raw_ids_[chip])) continue;
    present_[chip] = true;
    ++chip_count_;
    (chip % 2 == 0 ? even : odd) = true;
    if (first_maker < 0) {
      first_maker = raw_ids_[chip][0];
    } else if (first_maker != raw_ids_[chip][0]) {
      CTracer::instance().trace_text(FlashIdText(kTraceIndent));
      throw CError(error_code::flash_id_mixed, L"[Error] : Mixed Flash ID.");
    }
  }
  if (chip_count_ == 0) {
    throw CError(error_code::flash_id_no_answer,
                 L"[Error] : Flash bus connection error or Flash ID error.\r\n" + FlashIdText(kTraceIndent));
  }
  // The lowest present position is the reference; the check above ensures at least one exists.
  for (std::size_t chip = 0; chip < kChipPositions; ++chip) {
    if (present_[chip]) {
      reference_chip_ = static_cast<int>(chip);
      break;
    }
  }
  flash_id_key_ = part_id_text(raw_ids_[static_cast<std::size_t>(reference_chip_)]);
  single_bus_ = !(even && odd);
}

void CFlash::Identify(CProducerCmd& channel, const std::wstring& flash_directory,
                      const CFlashSupportList& support_list, int device_index) {
  FlashIdRecord record{};
  channel.ReadFlashId(record);
  SetFlashIds(record, device_index);
  LoadTraits(flash_directory);
  shape_bad_block_map();
  support_list.Check(static_cast<unsigned>(channel.hw_id().type()), part_name_list());
  ecc_parity_bytes_ = static_cast<int>(ecc_class());
}

unsigned CFlash::maker_index_of(std::size_t chip) const {
  return maker_index(raw_ids_.at(chip)[0], present_.at(chip));
}

unsigned CFlash::erase_batch_size() const {
  const std::uint8_t maker = reference_maker();
  return maker == 0x01 || maker == 0x4A ? 8 : 60;
}

}  // namespace plessa
