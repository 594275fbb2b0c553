#include "tool/console/wiring/tool_backend.h"

#include "tool/config/cpu_types.h"
#include "tool/config/tool_file.h"
#include "tool/jobs/production_log.h"
#include "tool/config/file_slots.h"

namespace tarnbeck {
namespace {

std::size_t at(int slot) { return static_cast<std::size_t>(slot); }

}  // namespace

ToolBackend::ToolBackend(DeviceSlots& slots, std::function<void()> scan) : slots_(slots), scan_(std::move(scan)) {}

// Jobs write programme_count (and save) under the board lock while the window
// reads and changes the record; the fields save_board writes are changed
// under the same lock.
int ToolBackend::cpu_type() const { return board_.cpu_type; }
int ToolBackend::system_used() const { return board_.system_used; }
int ToolBackend::storage_media() const { return board_.storage_media; }
void ToolBackend::set_storage_media(int value) {
  auto lock = lock_board_settings();
  board_.storage_media = value;
}
bool ToolBackend::force_erase() const { return board_.force_erase != 0; }
bool ToolBackend::format() const {
  auto lock = lock_board_settings();
  return board_.format != 0;
}
void ToolBackend::set_format(bool value) {
  auto lock = lock_board_settings();
  board_.format = value ? 1 : 0;
}
int ToolBackend::programme_count() const { return read_programme_count(board_); }
int ToolBackend::reset_programme_count(int& cleared) {
  std::int32_t count = 0;
  const int result = tarnbeck::reset_programme_count(board_, &count);
  cleared = count;
  return result;
}
int ToolBackend::ddr_type() const { return board_.ddr_type; }
int ToolBackend::advance_model() const {
  auto lock = lock_board_settings();
  return board_.advance_model;
}
void ToolBackend::set_advance_model(int value) {
  auto lock = lock_board_settings();
  board_.advance_model = value;
}
int ToolBackend::max_file_count() const { return board_.max_file_count; }
std::string ToolBackend::file_name(int slot) const {
  if (slot < 0 || slot >= kMaxFiles) return {};
  return board_.files[at(slot)].file_name;
}
FileHistory ToolBackend::history(int slot) const {
  if (slot < 0 || slot >= kMaxFiles) return {};
  auto lock = lock_board_settings();
  const auto& h = board_.history[at(slot)];
  return {h[0], h[1], h[2]};
}
void ToolBackend::set_history(int slot, const FileHistory& history) {
  if (slot < 0 || slot >= kMaxFiles) return;
  auto lock = lock_board_settings();
  for (std::size_t i = 0; i < history.size(); ++i) board_.history[at(slot)][i] = history[i];
}

int ToolBackend::load_board(const std::string& name) {
  auto lock = lock_board_settings();
  return tarnbeck::load_board(name, board_);
}
int ToolBackend::save_board() { return tarnbeck::save_board(board_.board_file, board_); }
int ToolBackend::list_boards(const std::string& current_name, BoardList& out) {
  return tarnbeck::list_boards(selected_cpu_.load(), current_name, out);
}
std::string ToolBackend::default_board_file(int cpu_type) const {
  return std::string(cpu_type_info(cpu_type).default_board);
}
std::string ToolBackend::read_tool_version() { return tarnbeck::read_tool_version(); }
std::string ToolBackend::read_board_name() { return read_last_board_name(); }
void ToolBackend::select_cpu_defaults(int cpu_type) { selected_cpu_.store(is_known_cpu_type(cpu_type) ? cpu_type : 0); }
void ToolBackend::select_ddr_type(int ddr_type) { selected_ddr_.store(ddr_type); }
void ToolBackend::scan_device_classes() {
  if (scan_) scan_();
}
void ToolBackend::load_card_library() {
  if (load_card_library_) load_card_library_();
}
void ToolBackend::append_log(std::string_view line) { tarnbeck::append_log(line); }
void ToolBackend::update_slots() { slots_.update_slots(); }
SlotView ToolBackend::slot(int port) const { return slots_.slot(port); }

}  // namespace tarnbeck
