#pragma once
// Everything the card system records take besides the layout and the
// registers, gathered from an identified flash, its bad block map, the
// merged settings and the support files of the configuration root: the
// System Entry's values and images, the Seq Write Table's flash facts, the
// Bank Code's shape and firmware, and how the page writes address a block.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "cardsdk/cardsys/card_system.h"
#include "cardsdk/cardsys/card_system_records.h"
#include "cardsdk/cardsys/identified_flash.h"
#include "cardsdk/cardsys/record_page_writer.h"
#include "cardsdk/flash/flash.h"
#include "cardsdk/flash/flash_block_map.h"
#include "cardsdk/flash/stored_tables.h"
#include "cardsdk/io/producer_cmd.h"
#include "cardsdk/settings/ini_file.h"

namespace plessa {

// An opened card as the card system builder takes it. Planning and building
// the records take only plain values besides the block map and settings;
// the live flash and channel are for the step that writes them onto a card
// (and may be null for a card planned offline).
struct CardSystemSource {
  const CFlash* flash = nullptr;
  const CFlashBlockMap* block_map = nullptr;
  std::array<TableBlocks, 4> table_blocks{};  // per chip position
  CProducerCmd* channel = nullptr;
  CIniFile* settings = nullptr;  // the merged card settings
  std::wstring config_root;
  bool extended_query = false;  // the controller's hardware id answers its extended query
  IdentifiedFlash identified;   // the flash's facts as identified
  // The controller's model text ("KX883R0M"): names the folder of its Bank
  // Code firmware.
  std::wstring controller_model;
};

// The block map's page-map flag: some present chip keeps more than one page
// pattern, or a pattern that leaves pages out.
bool page_map_flag_of(const CFlashBlockMap& map, const std::vector<unsigned>& chips);

// The context the card system is constructed from (the description must
// outlive it).
CardSystemContext card_system_context(const CardSystemSource& source, const CardFlashDescription& description);

// The values of one card system's records; `firmware` receives the Bank
// Code file the inputs point into.
CardSystemRecordInputs card_system_record_inputs(const CardSystemSource& source, const CardFlashDescription& description,
                                                 const CCardSystem& card, std::vector<std::uint8_t>& firmware);

// How the page writes address the blocks of this flash.
PageWriteFlash page_write_flash(const CardSystemSource& source, const CardFlashDescription& description);

}  // namespace plessa
