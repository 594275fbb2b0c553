/*
 * Implements the console backend over a BoardRecord, a device slot source and a production log.
 * Each setting getter or setter reads or changes one field of the record through a lambda passed
 * to read or edit. Board loading, saving and listing go to the record and to config functions
 * under the program directory. The window stores the selected CPU and DDR types in atomics, so the
 * jobs read them without touching the record. The scan and card-library callbacks may be empty,
 * and then their calls do nothing.
 */
#include "tool/console/wiring/tool_backend.h"

#include "tool/config/cpu_types.h"
#include "tool/config/tool_file.h"
#include "tool/jobs/station/production_log.h"
#include "tool/config/file_slots.h"

namespace tarnbeck {
namespace {

// Only called after a slot has been checked against 0..kMaxFiles-1, so the cast never sees a
// negative value.
std::size_t at(int slot) { return static_cast<std::size_t>(slot); }

}  // namespace

ToolBackend::ToolBackend(DeviceSlots& slots, std::function<void()> scan, ProductionLog& log,
                         std::filesystem::path program_dir)
    : slots_(slots), scan_(std::move(scan)), log_(log), board_(std::move(program_dir)) {}

// Jobs count devices (and save) through the board record while the window
// reads and changes it; every access takes the record's lock.
int ToolBackend::cpu_type() const {
  return board_.read([](const BoardSettings& b) { return b.cpu_type; });
}
int ToolBackend::system_used() const {
  return board_.read([](const BoardSettings& b) { return b.system_used; });
}
int ToolBackend::storage_media() const {
  return board_.read([](const BoardSettings& b) { return b.storage_media; });
}
void ToolBackend::set_storage_media(int value) {
  board_.edit([&](BoardSettings& b) { b.storage_media = value; });
}
bool ToolBackend::force_erase() const {
  return board_.read([](const BoardSettings& b) { return b.force_erase != 0; });
}
bool ToolBackend::format() const {
  return board_.read([](const BoardSettings& b) { return b.format != 0; });
}
void ToolBackend::set_format(bool value) {
  board_.edit([&](BoardSettings& b) { b.format = value ? 1 : 0; });
}
int ToolBackend::programme_count() const { return board_.programme_count(); }
// The record reports the cleared count as an int32, which is copied out to the caller's int. The
// record's status code is passed through unchanged.
int ToolBackend::reset_programme_count(int& cleared) {
  std::int32_t count = 0;
  const int result = board_.reset_and_save(&count);
  cleared = count;
  return result;
}
int ToolBackend::ddr_type() const {
  return board_.read([](const BoardSettings& b) { return b.ddr_type; });
}
int ToolBackend::advance_model() const {
  return board_.read([](const BoardSettings& b) { return b.advance_model; });
}
void ToolBackend::set_advance_model(int value) {
  board_.edit([&](BoardSettings& b) { b.advance_model = value; });
}
int ToolBackend::max_file_count() const {
  return board_.read([](const BoardSettings& b) { return b.max_file_count; });
}
std::string ToolBackend::file_name(int slot) const {
  // Slots out of range, including negative ones, give an empty name without reaching the files
  // array. For example, slot kMaxFiles returns "".
  if (slot < 0 || slot >= kMaxFiles) return {};
  return board_.read([&](const BoardSettings& b) { return b.files[at(slot)].file_name; });
}
FileHistory ToolBackend::history(int slot) const {
  if (slot < 0 || slot >= kMaxFiles) return {};
  return board_.read([&](const BoardSettings& b) {
    const auto& h = b.history[at(slot)];
    return FileHistory{h[0], h[1], h[2]};
  });
}
void ToolBackend::set_history(int slot, const FileHistory& history) {
  if (slot < 0 || slot >= kMaxFiles) return;
  board_.edit([&](BoardSettings& b) {
    // Copies every entry of the given history into the slot's row. A slot out of range leaves the
    // record untouched.
    for (std::size_t i = 0; i < history.size(); ++i) b.history[at(slot)][i] = history[i];
  });
}

int ToolBackend::load_board(const std::string& name) { return board_.load(name); }
int ToolBackend::save_board() { return board_.save(); }
int ToolBackend::list_boards(const std::string& current_name, BoardList& out) {
  // Lists boards for the CPU type the window last selected, not for the loaded record's cpu_type.
  return tarnbeck::list_boards(program_directory(), selected_cpu_.load(), current_name, out);
}
std::string ToolBackend::default_board_file(int cpu_type) const {
  return std::string(cpu_type_info(cpu_type).default_board);
}
std::string ToolBackend::read_tool_version() { return tarnbeck::read_tool_version(program_directory()); }
std::string ToolBackend::read_board_name() { return read_last_board_name(program_directory()); }
// An unknown CPU type is stored as 0, so jobs read only a value that is_known_cpu_type accepts, or
// 0.
void ToolBackend::select_cpu_defaults(int cpu_type) { selected_cpu_.store(is_known_cpu_type(cpu_type) ? cpu_type : 0); }
void ToolBackend::select_ddr_type(int ddr_type) { selected_ddr_.store(ddr_type); }
void ToolBackend::scan_device_classes() {
  // scan_ is empty when no scanner was given, and then the call does nothing. load_card_library_
  // stays empty until set_card_library_loader is called.
  if (scan_) scan_();
}
void ToolBackend::load_card_library() {
  if (load_card_library_) load_card_library_();
}
// The log's result is dropped, so a failed append does not stop the window.
void ToolBackend::append_log(std::string_view line) { (void)log_.append_log(line); }
void ToolBackend::update_slots() { slots_.update_slots(); }
SlotView ToolBackend::slot(int port) const { return slots_.slot(port); }

}  // namespace tarnbeck
