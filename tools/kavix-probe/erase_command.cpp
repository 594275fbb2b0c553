/*
 * Runs the erase subcommand. It opens a CardSession and, if a break count is given, arms the
 * channel to set the break byte after that many erase commands. erase_and_scan then fills a
 * BlockReport, which is printed with exit 0. A card SDK CError becomes a failure line with exit 1.
 */
#include "tools/kavix-probe/erase_command.h"

#include "cardsdk/base/error.h"
#include "cardsdk/flash/controller_stored_tables.h"
#include "cardsdk/flash/erase_all.h"
#include "cardsdk/flash/traits_geometry.h"
#include "tools/kavix-probe/card_session.h"
#include "tools/kavix-probe/probe_json.h"

namespace kavix_probe {
namespace {

// Matched by CountingChannel against the first byte of each command sector.
constexpr std::uint8_t kEraseCode = 0x08;
constexpr int kEraseAll = 2;
constexpr int kEraseGood = 1;

// Step order depends on the type. Type 2 erases every block first, then runs create_bad_blocks
// with its last argument false. Type 1 runs create_bad_blocks first, and erase_all_good_blocks
// then uses the slot it filled. Any other type only runs create_bad_blocks.
void erase_and_scan(CardSession& session, int erase_type, plessa::BreakFlag break_flag, BlockReport& report) {
  plessa::ControllerStoredTables tables(session.channel(), session.flash());
  plessa::CDummyProgress progress;
  if (erase_type == kEraseAll)
    plessa::erase_all_blocks(session.channel(), session.flash(), break_flag, progress, report.new_bad_blocks);
  report.scanned_mask = plessa::create_bad_blocks(report.slot, session.channel(), session.flash(),
                                                  session.flash_directory(), tables, erase_type != kEraseAll);
  if (erase_type == kEraseGood)
    plessa::erase_all_good_blocks(report.slot, session.channel(), session.flash(), break_flag, progress,
                                  report.new_bad_blocks);
  // Only failed erases update the map and recompute the defect flag; otherwise create_bad_blocks'
  // flag stands.
  if (!report.new_bad_blocks.empty()) {
    report.slot.map.add_bad_blocks(report.new_bad_blocks);
    report.slot.map_has_defects = report.slot.map.has_defects();
  }
}

}  // namespace

CommandResult run_erase(const std::wstring& device_path, const std::wstring& config_root, int erase_type,
                        std::optional<unsigned> break_after) {
  // Declared before the try so it outlives the session; the channel and BreakFlag keep its
  // address.
  std::uint8_t break_byte = 0;
  try {
    CardSession session(device_path, config_root);
    if (break_after) session.channel().set_break_after(kEraseCode, *break_after, &break_byte);
    BlockReport report;
    report.erase_type = erase_type;
    erase_and_scan(session, erase_type, plessa::BreakFlag(&break_byte), report);
    // Chips and counts are read after the erase, so the counts include every erase command.
    report.chips = plessa::present_chips(session.flash());
    report.commands = session.channel().commands();
    return {block_report_json(report), 0};
  } catch (const plessa::CError& error) {
    return {failure_json(Failure{error.code(), error.message()}), 1};
  }
}

}  // namespace kavix_probe
