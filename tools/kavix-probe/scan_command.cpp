/*
 * Runs a bad block scan on a CardSession and prints a block report. The scanned chip mask, present
 * chips and command count go into that report. Any CError becomes failure JSON with result code 1.
 */
#include "tools/kavix-probe/scan_command.h"

#include "cardsdk/base/error.h"
#include "cardsdk/flash/controller_stored_tables.h"
#include "cardsdk/flash/traits_geometry.h"
#include "tools/kavix-probe/card_session.h"
#include "tools/kavix-probe/probe_json.h"

namespace kavix_probe {

CommandResult run_scan(const std::wstring& device_path, const std::wstring& config_root, bool read_tables) {
  try {
    CardSession session(device_path, config_root);
    plessa::ControllerStoredTables tables(session.channel(), session.flash());
    BlockReport report;
    report.scanned_mask = plessa::create_bad_blocks(report.slot, session.channel(), session.flash(),
                                                    session.flash_directory(), tables, read_tables);
    report.chips = plessa::present_chips(session.flash());
    // Read after the scan, so the count includes every command the scan sent.
    report.commands = session.channel().commands();
    return {block_report_json(report), 0};
  } catch (const plessa::CError& error) {
    return {failure_json(Failure{error.code(), error.message()}), 1};
  }
}

}  // namespace kavix_probe
