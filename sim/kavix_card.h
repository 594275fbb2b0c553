#pragma once
// A card with a Kavix controller and raw NAND behind it, as the controller
// running the vendor programs behaves towards the host.
//
// Power-up (every SD init, and when the card is made): the controller leaves
// vendor mode and boots the card system stored in its NAND (see
// kavix_card_system_boot.h). When it boots "ok" the card serves user sectors
// up to the capacity its CSD presents (kavix_user_sectors.cpp); otherwise it
// serves no user area: reads give zeros, and writes other than the two below
// are refused.
//
// Vendor mode: a write of at least nine sectors to sector 0 carrying the
// download block's markers loads a vendor program (see kavix_download.h; a
// program made for another controller model is refused). From then on every
// one-sector write to sector 0 is a command sector (byte 0 = code) for the
// loaded program, and reads of sector 0 give the answer of the last answered
// command:
//   GetUniISP  answers "UniModeIsReady." with the controller type at byte 16;
//              takes no commands.
//   UniAccess  answers the 29-byte ID record: one 6-byte flash ID per chip
//              position 0-3 (all 0xFF where no chip sits; a part with a
//              5-byte ID reads 0xFF as its sixth byte), bytes 24-28 zero;
//              takes the parameter sector (0x01), the timing command (0x10)
//              and the close (0x65).
//   BadBlk     answers zeros until a command answers; takes the parameter
//              sector, the bad block mark configuration (0x0A), the bad
//              block scan (0x0B) and the close.
// UniAccess also takes the block erase (0x08). Both block commands need a
// parameter sector since the last download, and work on the NAND behind the
// controller (see kavix_block_commands.cpp); the scan answers four sectors,
// one per chip position, read in one transfer.
// The stored bad block tables: UniAccess takes the page transfer (0x09),
// BadBlk the table query (0x0C), read (0x0D) and write (0x0E); the page
// transfer and the table write need a parameter sector since the download
// and are followed by a data phase (see kavix_table_commands.cpp).
// Writing back exactly the last answer (the host's read-and-write-back
// before identification) changes nothing, in any mode. The close answers
// 0x65, 0 and stops the vendor program; only a new download or a power-up
// follows it.
//
// Everything else (a command the loaded program does not take, a read or
// write away from sector 0 in vendor mode, a data phase of the wrong size, a
// refused program or parameter sector, ...) is recorded as a protocol
// problem; the write fails (status 1) where the controller would not take it.
// Each transfer leaves a note with the command names for the request trace.

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sim/card.h"
#include "sim/kavix_card_system_boot.h"
#include "sim/kavix_download.h"
#include "sim/kavix_models.h"
#include "sim/kavix_parameter_sector.h"
#include "sim/kavix_table_records.h"
#include "sim/kavix_timing.h"
#include "sim/nand_flash.h"

namespace qvsim {

inline constexpr unsigned kavix_chip_positions = 4;
inline constexpr std::size_t kavix_flash_id_bytes = 6;
inline constexpr std::size_t kavix_id_record_bytes = 29;

struct KavixSpec {
  // The part at each chip-enable position, or none.
  std::array<std::optional<NandPart>, kavix_chip_positions> chips{};
  // ID bytes that replace the first bytes of a position's ID (also where no chip sits).
  std::array<std::vector<std::uint8_t>, kavix_chip_positions> id_overrides{};
  std::uint8_t controller_type = default_kavix_controller_type;
  unsigned timing_unit_us = default_kavix_timing_unit_us;
  std::uint64_t sector_count = 1u << 16;  // the capacity a card reader reports
  // Factory bad blocks of each position's chip.
  std::array<std::set<std::uint32_t>, kavix_chip_positions> bad_blocks{};
  // Blocks whose erase fails (an injected fault; the block keeps its data).
  // The controller marks such a block bad, as it does any block that fails
  // to erase: a grown bad block that later scans report.
  std::array<std::set<std::uint32_t>, kavix_chip_positions> erase_failures{};
  // Blocks whose pages fail to program (an injected fault): what the host
  // programs there reads back as zeros.
  std::array<std::set<std::uint32_t>, kavix_chip_positions> program_failures{};
  // The scan stalls (a fault): its answers never report a last block past
  // the first range's, so a host that goes on gets no further.
  bool scan_stall = false;
};

enum class KavixMode { normal, vendor, closed };

// A snapshot of what the card has seen, for tests and `card N`.
struct KavixCardState {
  std::uint8_t controller_type = 0;
  std::optional<std::string> model;
  KavixMode mode = KavixMode::normal;
  std::optional<VendorProgramKind> program;
  unsigned power_ups = 0;
  std::string boot;
  std::uint64_t capacity_bytes = 0;  // of the booted card system
  std::vector<KavixBootZone> zones;
  struct Chip {
    unsigned position;
    std::string part;
    std::array<std::uint8_t, kavix_flash_id_bytes> id;
    std::vector<std::uint32_t> bad_blocks;  // marked ones, factory bad included
    std::vector<std::uint32_t> factory_bad_blocks;
    std::vector<std::uint32_t> grown_bad_blocks;  // marked since the card was made
    unsigned erases = 0;                    // block erases the controller ran
    std::optional<KavixStoredTable> table;  // the stored bad block table found in its pages
  };
  std::vector<Chip> chips;
  std::vector<std::string> downloads;  // "GetUniISP", "KX883R0M/UniAccess", ... in order
  unsigned parameter_sectors = 0;      // accepted ones
  std::optional<std::uint64_t> parameter_digest;  // FNV-1a 64 of the last accepted one
  std::map<std::string, unsigned> commands;       // by name
  std::map<unsigned, unsigned> erases;            // erased blocks by chip position
  std::optional<unsigned> mark_count;             // of the last bad block mark configuration
  std::vector<std::string> protocol_problems;
};

class KavixCard final : public Card {
 public:
  explicit KavixCard(KavixSpec spec);

  std::uint32_t init(const CardRequest& request) override;
  void power_cycle() override;
  std::uint32_t write(const CardRequest& request, std::span<const std::uint8_t> data) override;
  bool read(const CardRequest& request, std::span<std::uint8_t> out) override;
  std::optional<std::uint32_t> card_info(const CardRequest& request, std::span<std::uint8_t, 512> out) override;
  std::string take_note() override;
  std::string state_json() const override;

  KavixCardState state() const;
  std::vector<std::string> protocol_problems() const;
  std::array<std::uint8_t, kavix_id_record_bytes> id_record() const;
  std::optional<std::vector<std::uint8_t>> last_parameter_sector() const;
  // The flash at a position (null where no chip sits).
  std::shared_ptr<NandFlash> flash(unsigned position) const;
  std::uint64_t sector_count() const { return spec_.sector_count; }

 private:
  using Sector = std::array<std::uint8_t, 512>;
  struct Command;
  static const Command* find_command(std::uint8_t code);

  void power_up_locked();
  std::uint32_t download_locked(std::span<const std::uint8_t> data);
  std::uint32_t command_locked(const Sector& sector);
  std::uint32_t parameter_sector_locked(const Sector& sector);
  std::uint32_t timing_locked(const Sector& sector);
  std::uint32_t close_locked(const Sector& sector);
  std::uint32_t erase_locked(const Sector& sector);
  std::uint32_t scan_locked(const Sector& sector);
  std::uint32_t mark_config_locked(const Sector& sector);
  // The stored table commands (kavix_table_commands.cpp).
  std::uint32_t page_transfer_locked(const Sector& sector);
  std::uint32_t table_query_locked(const Sector& sector);
  std::uint32_t table_read_locked(const Sector& sector);
  std::uint32_t table_write_locked(const Sector& sector);
  std::uint32_t data_phase_locked(std::span<const std::uint8_t> data);
  // A command or read arrived where a data phase was due, or ends a page
  // transfer that was a read.
  void end_data_phase_locked(bool reading);
  std::optional<KavixStoredTable> find_table_locked(unsigned position) const;
  std::uint16_t erase_result_locked(unsigned position, std::uint32_t block);
  Sector scan_answer_locked(unsigned position, std::uint32_t start, std::uint32_t count) const;
  std::uint32_t refuse(std::string problem);
  // User sectors of a booted card system (kavix_user_sectors.cpp).
  std::uint32_t user_write_locked(const CardRequest& request, std::span<const std::uint8_t> data);
  bool user_read_locked(const CardRequest& request, std::span<std::uint8_t> out);
  void answer_locked(const Sector& answer);
  void answer_locked(std::vector<Sector> answer);
  void count(const std::string& name);
  std::array<std::uint8_t, kavix_flash_id_bytes> flash_id(unsigned position) const;
  KavixFlashView flash_view() const;

  const KavixSpec spec_;
  const std::optional<std::string> model_;
  std::array<std::shared_ptr<NandFlash>, kavix_chip_positions> flash_{};

  mutable std::mutex mutex_;
  KavixMode mode_ = KavixMode::normal;
  std::optional<VendorProgramKind> program_;
  std::vector<Sector> answer_ = std::vector<Sector>(1);
  bool answer_taken_ = false;  // the host has read the answer once
  bool parameter_since_download_ = false;
  unsigned pending_latency_us_ = 0;
  unsigned power_ups_ = 0;
  std::vector<std::string> downloads_;
  unsigned parameter_sectors_ = 0;
  std::optional<Sector> last_parameter_sector_;
  std::map<std::string, unsigned> commands_;
  std::map<unsigned, unsigned> erases_;
  std::optional<unsigned> mark_count_;
  // The data a page transfer or table write command waits for.
  struct PendingData {
    Sector command;
    std::size_t sectors;
    bool required;  // a page transfer may be a read instead
  };
  std::optional<PendingData> pending_data_;
  std::vector<std::string> problems_;
  std::string note_;
  KavixBootResult boot_;
  // What the host wrote to the user area; kept across power-ups.
  std::map<std::uint64_t, Sector> user_sectors_;
};

}  // namespace qvsim
