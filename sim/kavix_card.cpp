/*
 * Simulates the Kavix controller towards the host. Every public call takes mutex_. write sorts
 * each transfer into one of these: a download block, a user-area write on a booted card system, a
 * write-back of the last answer, a pending data phase, or a one-sector command. A command's code
 * is looked up in a static table and dispatched to a member handler. Handlers store their reply
 * through answer_locked, and the next read of sector 0 copies it out, after any latency that a
 * timing trial left pending. Power-up reboots the card system from the NAND and drops vendor mode,
 * the program and any pending data, but counters, downloads and problems keep accumulating for
 * state().
 */
#include "sim/kavix_card.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

#include "sim/controller_card.h"
#include "sim/kavix_block_numbers.h"
#include "sim/kavix_state_json.h"
#include "sim/trace.h"

namespace qvsim {
namespace {

// The GetUniISP answer text is copied without a terminator into an all-zero sector, so byte 15
// stays zero and the controller type lands at byte 16.
constexpr std::string_view uni_mode_ready = "UniModeIsReady.";
constexpr std::size_t controller_type_byte = 16;
constexpr std::uint8_t timing_code = 0x10;
constexpr std::uint8_t close_code = 0x65;
// Modes carried in byte 1 of the timing command; any other mode is refused.
constexpr std::uint8_t timing_baseline = 0;
constexpr std::uint8_t timing_trial = 3;
// Trial clock selects run from 0 to 7; a higher one is refused before any latency is computed.
constexpr std::uint8_t highest_clock_select = 7;
// A host gone wrong must not make the simulator grow without end.
constexpr std::size_t problems_kept = 200;

// Formats a code as 0x and two upper-case hex digits, e.g. 10 gives "0x0A"; the 8-byte buffer
// holds those four characters and the terminator.
std::string hex_code(std::uint8_t code) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", code);
  return text;
}

// The NAND array's blocks of command block numbers; numbers that name no
// block are left out.
std::set<std::uint32_t> flash_blocks_of(const NandPart& part, const std::set<std::uint32_t>& blocks) {
  // Converts each command block number with the part's numbering. to_flash gives no value for a
  // number that names no block, and the loop drops it.
  const KavixBlockNumbers numbers(part);
  std::set<std::uint32_t> flash_blocks;
  for (const std::uint32_t block : blocks)
    if (const auto flash_block = numbers.to_flash(block)) flash_blocks.insert(*flash_block);
  return flash_blocks;
}

}  // namespace

// The command sectors of the vendor programs. A code without a handler
// would be part of the command set but not simulated: it is recorded as a
// problem so a test notices.
struct KavixCard::Command {
  std::uint8_t code;
  const char* name;
  bool uni_access;  // taken by UniAccess
  bool bad_blk;     // taken by BadBlk
  // Called by command_locked with the whole command sector; its return value is the write status.
  std::uint32_t (KavixCard::*handler)(const Sector&);
};

// Linear search of the table, returning nullptr for a code outside it, which command_locked
// reports as unknown. No entry is flagged for GetUniISP, so that program takes no command.
const KavixCard::Command* KavixCard::find_command(std::uint8_t code) {
  static const Command commands[] = {
      {parameter_sector_code, "PARAMETER", true, true, &KavixCard::parameter_sector_locked},
      {0x08, "ERASE", true, false, &KavixCard::erase_locked},
      {0x09, "PAGE_TRANSFER", true, false, &KavixCard::page_transfer_locked},
      {0x0A, "BAD_MARK_CONFIG", false, true, &KavixCard::mark_config_locked},
      {0x0B, "SCAN", false, true, &KavixCard::scan_locked},
      {0x0C, "TABLE_QUERY", false, true, &KavixCard::table_query_locked},
      {0x0D, "TABLE_READ", false, true, &KavixCard::table_read_locked},
      {0x0E, "TABLE_WRITE", false, true, &KavixCard::table_write_locked},
      {timing_code, "TIMING", true, false, &KavixCard::timing_locked},
      {close_code, "CLOSE", true, true, &KavixCard::close_locked},
  };
  for (const Command& command : commands)
    if (command.code == code) return &command;
  return nullptr;
}

// Builds a NandFlash for each occupied position with its factory bad blocks, converted to flash
// block numbers, then powers up so the first boot reads those flashes. When model_ holds no text,
// the boot gets an empty model and stops at its firmware check.
KavixCard::KavixCard(KavixSpec spec) : spec_(std::move(spec)), model_(kavix_model_text(spec_.controller_type)) {
  for (unsigned i = 0; i < kavix_chip_positions; ++i)
    if (spec_.chips[i])
      flash_[i] = std::make_shared<NandFlash>(*spec_.chips[i], 1, flash_blocks_of(*spec_.chips[i], spec_.bad_blocks[i]));
  // power_up_locked expects mutex_ to be held, including here in the constructor.
  std::lock_guard lock(mutex_);
  power_up_locked();
}

void KavixCard::power_up_locked() {
  // The boot runs on the NAND's current contents each time, so a card system written in vendor
  // mode is seen at the next power-up.
  boot_ = boot_kavix_card_system(flash_, model_.value_or(""));
  ++power_ups_;
  mode_ = KavixMode::normal;
  program_.reset();
  // A single zero sector is what reads of sector 0 return and what a write-back is compared
  // against, until a command answers.
  answer_.assign(1, Sector{});
  parameter_since_download_ = false;
  pending_latency_us_ = 0;
  pending_data_.reset();
}

std::uint32_t KavixCard::init(const CardRequest&) {
  std::lock_guard lock(mutex_);
  power_up_locked();
  // Every SD init counts as a power-up and succeeds with status 0.
  note_ = "kavix power-up";
  return 0;
}

void KavixCard::power_cycle() {
  std::lock_guard lock(mutex_);
  power_up_locked();
}

// Prefixes "kavix " only for the first problem in a transfer's note. It keeps at most
// problems_kept problems, though the note still lists later ones, and returns status 1, which
// write passes back.
std::uint32_t KavixCard::refuse(std::string problem) {
  note_ += note_.empty() ? "kavix " : "; ";
  note_ += "protocol problem: " + problem;
  if (problems_.size() < problems_kept) problems_.push_back(std::move(problem));
  return 1;
}

// operator[] creates a missing name at zero before the increment.
void KavixCard::count(const std::string& name) { ++commands_[name]; }

// Marks the new answer as unread, so the next read must take its full length.
void KavixCard::answer_locked(const Sector& answer) {
  answer_.assign(1, answer);
  answer_taken_ = false;
}

void KavixCard::answer_locked(std::vector<Sector> answer) {
  answer_ = std::move(answer);
  answer_taken_ = false;
}

// The order of the checks decides what a write is. A download block at sector 0 wins in every
// mode. Next, a booted card in normal mode serves user sectors. Next, an exact copy of the last
// answer is a write-back that changes nothing. Only in vendor or closed mode do data phases and
// commands follow.
std::uint32_t KavixCard::write(const CardRequest& request, std::span<const std::uint8_t> data) {
  std::lock_guard lock(mutex_);
  note_.clear();
  const std::uint64_t sectors = request.length;
  // The length counts sectors, and the data must fill exactly that many: a two-sector request
  // needs exactly 2 * sector_size bytes, and any other size is refused.
  if (sectors == 0 || data.size() != sectors * sector_size)
    return refuse("write of " + std::to_string(data.size()) + " bytes for " + std::to_string(sectors) + " sectors");
  // This is checked before the mode, so a booted card in normal mode can still enter vendor mode.
  if (request.address == 0 && is_download_block(data)) return download_locked(data);
  if (mode_ == KavixMode::normal && boot_.ok()) return user_write_locked(request, data);
  // Compares the first sector of data with answer_[0]. With no answered command since power-up,
  // that is the zero sector.
  if (request.address == 0 && sectors == 1 && std::equal(answer_[0].begin(), answer_[0].end(), data.begin())) {
    count("WRITE_BACK");
    note_ = "kavix write-back of the last answer";
    return 0;
  }
  if (mode_ == KavixMode::normal)
    return refuse("write of " + std::to_string(sectors) + " sectors at " + std::to_string(request.address) +
                  " outside vendor mode (no card system, no user area)");
  if (request.address != 0) return refuse("write at sector " + std::to_string(request.address) + " in vendor mode");
  // A write of the size that a pending page transfer or table write waits for is its data. Any
  // other size falls through, and a one-sector write becomes a command, which ends the data phase.
  if (pending_data_ && sectors == pending_data_->sectors) return data_phase_locked(data);
  if (sectors != 1) return refuse("write of " + std::to_string(sectors) + " sectors that is no command");
  // Copies the single sector out of the span so that handlers get a fixed-size Sector.
  Sector sector;
  std::copy_n(data.begin(), sector.size(), sector.begin());
  return command_locked(sector);
}

std::uint32_t KavixCard::download_locked(std::span<const std::uint8_t> data) {
  count("DOWNLOAD");
  // Any data phase ends before the checks, so even a refused download drops it. A refused download
  // leaves the mode and the program as they were.
  end_data_phase_locked(false);
  note_ = "kavix DOWNLOAD";
  if (std::string problem = download_block_problem(data); !problem.empty()) return refuse(problem);
  std::string problem;
  const auto program = parse_vendor_program(data.subspan(download_program_offset, vendor_program_bytes), problem);
  if (!program) return refuse("download refused: " + problem);
  // GetUniISP loads on any model; every other kind must carry exactly the controller's model text.
  const bool any_model = program->kind == VendorProgramKind::get_uni_isp;
  if (!any_model && program->model != model_.value_or("")) {
    return refuse("download refused: " + std::string(vendor_program_kind_name(program->kind)) + " for " +
                  program->model + " on a " + model_.value_or("controller of type " + std::to_string(spec_.controller_type)));
  }
  // The recorded name is, for example, "KX883R0M/UniAccess" for a model program and the bare kind
  // name for GetUniISP.
  const std::string name = any_model ? std::string(vendor_program_kind_name(program->kind))
                                     : program->model + "/" + std::string(vendor_program_kind_name(program->kind));
  note_ += " " + name;
  downloads_.push_back(name);
  // Each accepted download re-enters vendor mode, also after a close, and requires a fresh
  // parameter sector.
  mode_ = KavixMode::vendor;
  program_ = program->kind;
  parameter_since_download_ = false;
  pending_latency_us_ = 0;
  Sector answer{};
  switch (program->kind) {
    case VendorProgramKind::get_uni_isp:
      std::memcpy(answer.data(), uni_mode_ready.data(), uni_mode_ready.size());
      answer[controller_type_byte] = spec_.controller_type;
      break;
    case VendorProgramKind::uni_access: {
      // The four 6-byte IDs fill bytes 0-23 of the 29-byte record, and the rest of the sector
      // stays zero.
      const auto record = id_record();
      std::copy(record.begin(), record.end(), answer.begin());
      break;
    }
    // BadBlk's answer stays all zeros until one of its commands answers.
    case VendorProgramKind::bad_blk: break;
  }
  answer_locked(answer);
  return 0;
}

// Builds a note even for an unknown code, naming it in hex. Any pending data phase ends before the
// refusal checks, so a refused command still cancels it.
std::uint32_t KavixCard::command_locked(const Sector& sector) {
  const std::uint8_t code = sector[0];
  const Command* command = find_command(code);
  const std::string name = command ? command->name : hex_code(code);
  note_ = "kavix " + name;
  end_data_phase_locked(false);
  if (!command) return refuse("unknown command " + hex_code(code));
  if (mode_ == KavixMode::closed) return refuse("command " + name + " after the close");
  // A command is taken only when the loaded program's flag is set, so with GetUniISP or with no
  // program every code is refused.
  const bool taken = (program_ == VendorProgramKind::uni_access && command->uni_access) ||
                     (program_ == VendorProgramKind::bad_blk && command->bad_blk);
  if (!taken) {
    return refuse("command " + name + " is not taken by " +
                  std::string(program_ ? vendor_program_kind_name(*program_) : "a controller without a program"));
  }
  if (!command->handler) return refuse("command " + name + " is not simulated yet");
  // Only commands that reach their handler are counted.
  count(name);
  return (this->*command->handler)(sector);
}

// Checks the sector against the flash layout and joins all problems with "; " into one refusal. A
// refused sector leaves the earlier accepted sector and the flag unchanged.
std::uint32_t KavixCard::parameter_sector_locked(const Sector& sector) {
  const auto problems = parameter_sector_problems(sector, flash_view());
  if (!problems.empty()) {
    std::string all;
    for (const auto& p : problems) all += (all.empty() ? "" : "; ") + p;
    return refuse("parameter sector refused: " + all);
  }
  ++parameter_sectors_;
  // The block and table commands depend on this flag, and each download clears it again.
  parameter_since_download_ = true;
  last_parameter_sector_ = sector;
  return 0;
}

// The answer echoes the code and the mode, then the pending latency. A baseline clears the
// latency, so it answers zero.
std::uint32_t KavixCard::timing_locked(const Sector& sector) {
  Sector answer{};
  answer[0] = timing_code;
  answer[1] = sector[1];
  if (sector[1] == timing_baseline) {
    pending_latency_us_ = 0;
    note_ += " baseline";
  } else if (sector[1] == timing_trial) {
    // Byte 3 picks the clock and byte 4 the delay; byte 2 only goes into the note.
    const unsigned clock_select = sector[3], delay = sector[4];
    if (clock_select > highest_clock_select)
      return refuse("timing trial with clock select " + std::to_string(clock_select));
    pending_latency_us_ = kavix_trial_latency_us(clock_select, delay, spec_.timing_unit_us);
    note_ += " trial select=" + std::to_string(clock_select) + " delay=" + std::to_string(delay) +
             " c=" + std::to_string(sector[2]) + " " + std::to_string(pending_latency_us_) + "us";
  } else {
    return refuse("timing command with mode " + std::to_string(sector[1]));
  }
  // The latency is written big-endian at bytes 2-5, e.g. 1000 us gives 00 00 03 E8.
  for (int i = 0; i < 4; ++i) answer[2 + i] = static_cast<std::uint8_t>(pending_latency_us_ >> (24 - 8 * i));
  answer_locked(answer);
  return 0;
}

// Answers the close code followed by zeros and clears the program. command_locked then refuses
// every code as coming after the close, until a download or a power-up.
std::uint32_t KavixCard::close_locked(const Sector&) {
  Sector answer{};
  answer[0] = close_code;
  answer_locked(answer);
  mode_ = KavixMode::closed;
  program_.reset();
  return 0;
}

// The latency is taken under the lock but slept after the lock is released, so only this read is
// delayed and other callers can still use the card meanwhile.
bool KavixCard::read(const CardRequest& request, std::span<std::uint8_t> out) {
  unsigned latency_us = 0;
  {
    std::lock_guard lock(mutex_);
    note_.clear();
    // Counts whole sectors; a trailing partial sector is not counted.
    const std::uint64_t sectors = out.size() / sector_size;
    if (mode_ == KavixMode::normal && boot_.ok()) return user_read_locked(request, out);
    // Outside user mode, a start plus length past the reported sector count fails the read.
    if (request.address + sectors > spec_.sector_count) {
      refuse("read beyond the card's " + std::to_string(spec_.sector_count) + " sectors");
      return false;
    }
    // Zero-filled first, so sectors that the answer does not cover read as zeros.
    std::fill(out.begin(), out.end(), std::uint8_t{0});
    if (mode_ == KavixMode::normal) {
      // No card system booted: nothing to read but zeros. What sector 0
      // gave is what a write-back repeats.
      if (request.address == 0) answer_.assign(1, Sector{});
      return true;
    }
    // A read away from sector 0 is recorded as a problem but still succeeds, returning zeros.
    if (request.address != 0) {
      refuse("read at sector " + std::to_string(request.address) + " in vendor mode");
      return true;
    }
    // A read ends any pending data phase, as a command does, but with reading set.
    end_data_phase_locked(true);
    // The first read of an answer takes all of it; once taken, sector 0
    // still reads as its head (a new session's identification reads one
    // sector and writes it back).
    const bool rereading_head = answer_taken_ && sectors < answer_.size();
    if (sectors != answer_.size() && !rereading_head)
      refuse("read of " + std::to_string(sectors) + " sectors; the answer is " + std::to_string(answer_.size()));
    answer_taken_ = true;
    // Copies at most the answer's length; extra sectors in a longer read stay zero.
    for (std::size_t i = 0; i < std::min<std::size_t>(sectors, answer_.size()); ++i)
      std::copy(answer_[i].begin(), answer_[i].end(), out.begin() + i * sector_size);
    // The pending latency applies to one read only.
    latency_us = std::exchange(pending_latency_us_, 0);
    count("ANSWER");
    note_ = "kavix ANSWER " + hex_code(answer_[0][0]);
    if (latency_us) note_ += " after " + std::to_string(latency_us) + "us";
  }
  // The controller runs the measurement burst before it answers.
  if (latency_us) std::this_thread::sleep_for(std::chrono::microseconds(latency_us));
  return true;
}

// Bytes 0-5 hold the first present chip's flash ID and byte 29 the constant kavix_controller_type,
// not the spec's type. With no chips, only byte 29 is set.
std::optional<std::uint32_t> KavixCard::card_info(const CardRequest&, std::span<std::uint8_t, 512> out) {
  std::lock_guard lock(mutex_);
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  for (unsigned i = 0; i < kavix_chip_positions; ++i) {
    if (!flash_[i]) continue;
    const auto id = flash_id(i);
    std::copy(id.begin(), id.end(), out.begin());
    break;
  }
  out[29] = kavix_controller_type;
  note_ = "kavix card information";
  return 0;
}

std::string KavixCard::take_note() {
  std::lock_guard lock(mutex_);
  // Each note is handed out once and then cleared.
  return std::exchange(note_, {});
}

// Starts all 0xFF, so a 5-byte ID leaves byte 5 at 0xFF and an empty position stays all 0xFF.
// Overrides then replace the leading bytes, even where no chip sits. Longer IDs or overrides are
// cut to six bytes.
std::array<std::uint8_t, kavix_flash_id_bytes> KavixCard::flash_id(unsigned position) const {
  std::array<std::uint8_t, kavix_flash_id_bytes> id;
  id.fill(0xFF);
  if (spec_.chips[position]) {
    const auto& bytes = spec_.chips[position]->id;
    std::copy_n(bytes.begin(), std::min(bytes.size(), id.size()), id.begin());
  }
  const auto& override_bytes = spec_.id_overrides[position];
  std::copy_n(override_bytes.begin(), std::min(override_bytes.size(), id.size()), id.begin());
  return id;
}

// Position i's ID fills bytes 6*i to 6*i+5, and bytes 24-28 stay zero.
std::array<std::uint8_t, kavix_id_record_bytes> KavixCard::id_record() const {
  std::array<std::uint8_t, kavix_id_record_bytes> record{};
  for (unsigned i = 0; i < kavix_chip_positions; ++i) {
    const auto id = flash_id(i);
    std::copy(id.begin(), id.end(), record.begin() + i * kavix_flash_id_bytes);
  }
  return record;
}

// The first occupied position supplies the reference part and the maker byte, which follows any
// override of that position. chips_present counts every occupied position.
KavixFlashView KavixCard::flash_view() const {
  KavixFlashView view;
  for (unsigned i = 0; i < kavix_chip_positions; ++i) {
    if (!spec_.chips[i]) continue;
    if (view.chips_present == 0) {
      view.reference = *spec_.chips[i];
      view.maker = flash_id(i)[0];
    }
    ++view.chips_present;
  }
  return view;
}

std::vector<std::string> KavixCard::protocol_problems() const {
  std::lock_guard lock(mutex_);
  return problems_;
}

std::optional<std::vector<std::uint8_t>> KavixCard::last_parameter_sector() const {
  std::lock_guard lock(mutex_);
  if (!last_parameter_sector_) return std::nullopt;
  return std::vector<std::uint8_t>(last_parameter_sector_->begin(), last_parameter_sector_->end());
}

std::shared_ptr<NandFlash> KavixCard::flash(unsigned position) const {
  // Reads flash_ without taking the lock; a position of kavix_chip_positions or more gives null.
  return position < kavix_chip_positions ? flash_[position] : nullptr;
}

// Takes the snapshot under the lock. For each occupied position, the flash's bad blocks are mapped
// back to command block numbers and split by whether the flash reports them factory bad. A
// position with no erases reports 0.
KavixCardState KavixCard::state() const {
  std::lock_guard lock(mutex_);
  KavixCardState s;
  s.controller_type = spec_.controller_type;
  s.model = model_;
  s.mode = mode_;
  s.program = program_;
  s.power_ups = power_ups_;
  s.boot = boot_.result;
  s.capacity_bytes = boot_.capacity_bytes;
  s.zones = boot_.zones;
  for (unsigned i = 0; i < kavix_chip_positions; ++i)
    if (spec_.chips[i]) {
      const auto erased = erases_.find(i);
      KavixCardState::Chip chip{i, spec_.chips[i]->name, flash_id(i), {}, {}, {},
                                erased == erases_.end() ? 0u : erased->second, find_table_locked(i)};
      const KavixBlockNumbers numbers(*spec_.chips[i]);
      for (const std::uint32_t flash_block : flash_[i]->bad_blocks()) {
        const std::uint32_t block = numbers.from_flash(flash_block);
        chip.bad_blocks.push_back(block);
        (flash_[i]->is_factory_bad(flash_block) ? chip.factory_bad_blocks : chip.grown_bad_blocks).push_back(block);
      }
      s.chips.push_back(std::move(chip));
    }
  s.downloads = downloads_;
  s.parameter_sectors = parameter_sectors_;
  if (last_parameter_sector_)
    s.parameter_digest = fnv1a64(last_parameter_sector_->data(), last_parameter_sector_->size());
  s.commands = commands_;
  s.erases = erases_;
  s.mark_count = mark_count_;
  s.protocol_problems = problems_;
  return s;
}

std::string KavixCard::state_json() const { return kavix_state_json(state()); }

}  // namespace qvsim
