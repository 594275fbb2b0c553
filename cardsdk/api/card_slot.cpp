/*
 * Gives each slot its error record and trace lines, both tagged with the slot's device index, and
 * shapes its bad block map from the identified flash geometry.
 */
#include "cardsdk/api/card_slot.h"

#include <vector>

#include "cardsdk/base/error_record.h"
#include "cardsdk/base/tracer.h"
#include "cardsdk/flash/block_geometry.h"

namespace plessa {

CCardInfo::CCardInfo() : channel_(this), error_(no_error()) {}

void CCardInfo::reset_error() { error_ = no_error(); }

void CCardInfo::record(const CError& failure) { record_error(error_, failure, device_index_); }

void CCardInfo::trace(const std::wstring& message) const { CTracer::instance().trace(device_index_, message); }

// Collects the positions of the present chips in rising order and shapes a map over them with the
// flash geometry; the table blocks start empty and the defects flag false, replacing whatever the
// previous card left.
void CCardInfo::shape_bad_block_map() {
  std::vector<unsigned> chips;
  for (unsigned chip = 0; chip < kChipPositions; ++chip) {
    if (chip_present(chip)) chips.push_back(chip);
  }
  const FlashBlockGeometry geometry(blocks_per_device(), dies(), pages_per_block(), segments_per_page());
  bad_blocks_ = SlotBadBlocks{CFlashBlockMap::shaped(geometry, chips), {}, false};
}

}  // namespace plessa
