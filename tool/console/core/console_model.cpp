/*
 * Carries the main window's rules over a ConsoleBackend and a Dispatcher. Loading a board copies
 * the backend's board setting into the slot controls, the format box, the CPU index and the
 * dispatcher's counter. Each operator action writes its change back through the backend (history,
 * format, medium, mode) before refreshing the controls. The dispatch tick gathers ticked slots and
 * paths into a DispatchInput, and the lock tick applies the dispatcher's busy state to the enable
 * flags. In normal mode slot 0 leads: its folder supplies every other configured slot, found by
 * the board's file names.
 */
#include "tool/console/core/console_model.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/codepage.h"
#include "platform/message_box.h"
#include "wire/ports.h"
#include "tool/config/file_slots.h"

namespace tarnbeck {
namespace {

// Counted in code-page bytes, not UTF-8 bytes.
constexpr std::size_t kToolTextLimit = 127;  // version text and board name

// Bytes of the UTF-8 character that begins with `lead` (1 for a stray byte).
std::size_t utf8_width(unsigned char lead) {
  // Only the lead byte decides: 0xE4 gives 3, while an ASCII byte or a continuation byte
  // (0x80-0xBF) gives 1.
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// The longest prefix of `text` (UTF-8) whose code-page form (GBK) has at most
// `limit` bytes, ending between two characters. The limit counts bytes of
// the code page, as the tool file's buffer does; cutting the UTF-8 bytes
// instead could split a Chinese character and name a board that does not
// exist.
std::string cut(std::string text, std::size_t limit) {
  std::size_t end = 0;
  std::size_t code_page_bytes = 0;
  while (end < text.size()) {
    // The min keeps a character cut short at the end of text inside text; it is converted as it
    // stands.
    const std::size_t width = std::min(utf8_width(static_cast<unsigned char>(text[end])), text.size() - end);
    const std::size_t converted = platform::utf8_to_gbk(std::string_view(text).substr(end, width)).size();
    // Example with limit 127: 126 bytes so far plus a Chinese character of 2 GBK bytes makes 128,
    // so the loop stops and the text keeps the first 126 bytes' worth.
    if (code_page_bytes + converted > limit) break;
    code_page_bytes += converted;
    end += width;
  }
  text.resize(end);
  return text;
}

bool file_exists(const std::string& path) {
  // An empty path counts as missing. Filesystem errors are caught in ec and read as not existing
  // rather than thrown.
  if (path.empty()) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(std::filesystem::path(path), ec);
}

std::string file_name_of(const std::string& path) { return std::filesystem::path(path).filename().string(); }

std::size_t index(int i) { return static_cast<std::size_t>(i); }

}  // namespace

std::string fill_text(const char* format, const std::string& value) {
  std::string text(format);
  const std::size_t at = text.find("%s");
  // Only the first "%s" is replaced. A format without one comes back unchanged, and other printf
  // directives stay literal.
  if (at != std::string::npos) text.replace(at, 2, value);
  return text;
}

std::string fill_number(const char* format, long long value) {
  std::string text(format);
  const std::size_t at = text.find("%d");
  if (at != std::string::npos) text.replace(at, 2, std::to_string(value));
  return text;
}

std::string SlotControls::list_text() const {
  // Gives an empty text when nothing is selected (-1) or the index lies past the list.
  if (selected < 0 || selected >= static_cast<int>(entries.size())) return {};
  return entries[index(selected)];
}

ConsoleModel::ConsoleModel(ConsoleBackend& backend, JobPorts& jobs)
    : backend_(backend), jobs_(jobs), dispatcher_(backend, jobs) {}

void ConsoleModel::initialise(const std::string& board_name) {
  backend_.scan_device_classes();
  dispatcher_.clear_table();
  // The port table and every port's sequence are cleared before any board is loaded.
  for (int port = 0; port < wire::kPortCount; ++port) jobs_.set_sequence(port, {});
  title_ = std::string(kCaptionPrefix) + cut(backend_.read_tool_version(), kToolTextLimit);
  // A name passed in wins; the tool file's last board is read only when it is empty. The cut
  // applies to either.
  board_name_ = cut(board_name.empty() ? backend_.read_board_name() : board_name, kToolTextLimit);
  // A failed load only warns. The controls below are still filled from whatever the backend holds.
  load_board_or_warn(board_name_);
  load_board_into_controls();
  // apply_mode follows the controls load because it depends on the new board's MaxFileCount.
  apply_mode();
  backend_.list_boards(board_name_, board_list_);
  backend_.load_card_library();
}

void ConsoleModel::open_on(const WindowStart& start) {
  initialise(start.board);
  // A file for a slot the board does not use is not chosen: the operator
  // could not tick that slot either, and it would only add history to it.
  for (int i = 0; i < slot_count(); ++i) {
    if (const auto& file = start.files[index(i)]) browse(i, *file);
  }
}

void ConsoleModel::load_board_or_warn(const std::string& name) {
  board_loaded_ = backend_.load_board(name) == 0;
  if (!board_loaded_) platform::message_box(fill_text("read ini file :  %s ERROR", name));
}

void ConsoleModel::load_board_into_controls() {
  const int count = slot_count();
  for (int i = 0; i < kMaxFiles; ++i) {
    SlotControls& s = slots_[index(i)];
    // Slots past the board's count get the fixed label and an empty list, and their path is left
    // as it was.
    s.label = i < count ? backend_.file_name(i) : kNotUsedLabel;
    s.entries.clear();
    s.entry_positions.clear();
    s.selected = -1;
    if (i < count) {
      refill_list(i);
      // The path is history position 0 even when that position is empty and so missing from the
      // list.
      s.path = backend_.history(i)[0];
    }
  }
  // Any media value other than 0 maps to index 1, the card.
  storage_media_index_ = backend_.storage_media() == 0 ? 0 : 1;
  show_format_box_for_media();
  force_erase_checked_ = backend_.force_erase();
  dispatcher_.set_counter(static_cast<std::uint32_t>(backend_.programme_count()));
  const int board_cpu = backend_.cpu_type();
  // A CPU type out of range from the board falls back to 0 for both index and type.
  if (board_cpu >= 0 && board_cpu < kCpuTypeCount) {
    cpu_index_ = board_cpu;
    cpu_type_ = board_cpu;
  } else {
    cpu_index_ = 0;
    cpu_type_ = 0;
  }
  backend_.select_cpu_defaults(cpu_type_);
  backend_.select_ddr_type(backend_.ddr_type());
}

void ConsoleModel::show_format_box_for_media() {
  if (storage_media_index_ == 1) {
    format_box_.text = kForceOpenCardLabel;
    format_box_.visible = true;
  } else {
    format_box_.text = kFormatAfterLabel;
    // For NAND the box is shown only when system_used is 0; for the card it is always shown, with
    // the other label.
    format_box_.visible = backend_.system_used() == 0;
  }
  format_box_.checked = backend_.format();
}

void ConsoleModel::apply_mode() {
  const int count = slot_count();
  for (int i = 0; i < kMaxFiles; ++i) {
    SlotControls& s = slots_[index(i)];
    // Every tick is cleared. In advanced mode the configured slots are enabled, and in normal mode
    // all start disabled.
    s.ticked = false;
    // In normal mode the control lock enables slot 0 again on its next tick.
    s.enabled = !normal_mode() && i < count;
  }
}

void ConsoleModel::refill_list(int slot) {
  SlotControls& s = slots_[index(slot)];
  const FileHistory history = backend_.history(slot);
  s.entries.clear();
  s.entry_positions.clear();
  // entry_positions maps each list entry back to its history position, skipping empty ones. With
  // history {a, "", b} the list is {a, b} and the positions are {0, 2}.
  for (int pos = 0; pos < static_cast<int>(history.size()); ++pos) {
    if (history[index(pos)].empty()) continue;
    s.entries.push_back(history[index(pos)]);
    s.entry_positions.push_back(pos);
  }
  s.selected = s.entries.empty() ? -1 : 0;
}

void ConsoleModel::set_slot_path(int slot, const std::string& path) {
  SlotControls& s = slots_[index(slot)];
  s.path = path;
  FileHistory history = backend_.history(slot);
  push_history(history, path);
  backend_.set_history(slot, history);
  refill_list(slot);
  // Choosing a file ticks its slot.
  s.ticked = true;
}

bool ConsoleModel::fill_slots_from_folder(const std::string& folder, const char* missing_format, const char* caption) {
  const int count = slot_count();
  // Every configured slot's file, slot 0 included, must exist before any is set. The first missing
  // one is reported and no slot changes.
  for (int j = 0; j < count; ++j) {
    if (!file_exists(folder + backend_.file_name(j))) {
      platform::message_box(fill_text(missing_format, backend_.file_name(j)), caption);
      return false;
    }
  }
  // Slot 0 is skipped because each caller has already set its path.
  for (int j = 1; j < count; ++j) set_slot_path(j, folder + backend_.file_name(j));
  return true;
}

void ConsoleModel::browse(int slot, const std::string& chosen_path) {
  if (slot < 0 || slot >= kMaxFiles) return;
  // In advanced mode any slot, and in normal mode any slot other than 0, takes the chosen file
  // directly.
  if (slot != 0 || !normal_mode()) {
    set_slot_path(slot, chosen_path);
    return;
  }
  const std::string wanted = backend_.file_name(0);
  // In normal mode slot 0 accepts only a file whose name equals the board's first file name
  // exactly.
  if (file_name_of(chosen_path) != wanted) {
    platform::message_box(fill_text("Please choose %s !", wanted), "ERROR");
    return;
  }
  // Slot 0 is set before its folder is checked, so it keeps the new file even when a sibling is
  // missing.
  set_slot_path(0, chosen_path);
  std::string folder = std::filesystem::path(chosen_path).parent_path().string();
  // parent_path ends without a separator, so one is added: "D:/img/a.bin" gives "D:/img/".
  if (!folder.empty() && folder.back() != '/') folder += '/';
  fill_slots_from_folder(folder, "Your choiced file %s did not exist !", "Warring");
}

void ConsoleModel::select_history(int slot, int list_index) {
  if (slot < 0 || slot >= kMaxFiles) return;
  SlotControls& s = slots_[index(slot)];
  if (list_index < 0 || list_index >= static_cast<int>(s.entries.size())) return;
  s.selected = list_index;
  if (list_index != 0) {
    FileHistory history = backend_.history(slot);
    promote_history(history, s.entry_positions[index(list_index)]);
    backend_.set_history(slot, history);
    refill_list(slot);
    s.path = history[0];
  }
  s.ticked = true;
  // In normal mode a pick from slot 0's history fills the other slots again from its folder.
  if (slot == 0 && normal_mode()) check_file(0);
}

void ConsoleModel::set_ticked(int slot, bool ticked) {
  if (slot < 0 || slot >= kMaxFiles) return;
  slots_[index(slot)].ticked = ticked;
  if (ticked) check_file(slot);
}

void ConsoleModel::check_file(int slot) {
  SlotControls& s = slots_[index(slot)];
  // The path comes from the list's selected text, so a list with nothing selected gives an empty
  // path, which then fails the existence check.
  const std::string path = s.list_text();
  if (slot != 0 || !normal_mode()) {
    s.path = path;
    if (!file_exists(path)) {
      platform::message_box("Your choiced file did not exist ~_~ !", "ERROR");
      s.path.clear();
    }
    return;
  }
  s.path = path;
  const std::size_t name_length = backend_.file_name(0).size();
  // The folder is the path minus as many trailing characters as the board's file name has, without
  // comparing the name. "D:/x/boot.bin" with "boot.bin" gives "D:/x/"; the min turns a shorter
  // path into an empty folder.
  const std::string folder = path.substr(0, path.size() - std::min(name_length, path.size()));
  fill_slots_from_folder(folder, "Your choiced file %s did not exist !!", "ERROR");
}

void ConsoleModel::toggle_mode() {
  // advance_model 1 means normal mode, so the stored flag is flipped: leaving normal mode writes
  // 0.
  backend_.set_advance_model(normal_mode() ? 0 : 1);
  apply_mode();
  dispatcher_.clear_states();
}

void ConsoleModel::set_format(bool checked) {
  format_box_.checked = checked;
  backend_.set_format(checked);
  // The format choice is saved at once. A storage medium choice is only set here and is saved by
  // the next board switch or close.
  backend_.save_board();
}

void ConsoleModel::select_storage_media(int media_index) {
  if (media_index < 0 || media_index > 1) return;
  storage_media_index_ = media_index;
  backend_.set_storage_media(media_index);
  show_format_box_for_media();
}

void ConsoleModel::switch_board(const std::string& name) {
  // The old board is saved before the next one loads. board_name_ takes the new name even when
  // loading failed.
  backend_.save_board();
  load_board_or_warn(name);
  board_name_ = name;
  load_board_into_controls();
  apply_mode();
}

void ConsoleModel::select_cpu(int cpu_index) {
  if (cpu_index < 0 || cpu_index >= kCpuTypeCount) {
    platform::message_box("CPU 类型出错");
    return;
  }
  cpu_index_ = cpu_index;
  cpu_type_ = cpu_index;
  backend_.select_cpu_defaults(cpu_type_);
  // Picking the board's own CPU changes only the defaults. Another CPU switches to that CPU's
  // default board and rebuilds the list with it selected.
  if (cpu_index == backend_.cpu_type()) return;
  const std::string name = backend_.default_board_file(cpu_index);
  switch_board(name);
  backend_.list_boards(name, board_list_);
}

void ConsoleModel::select_board(const std::string& name) {
  // An empty or unchanged name does nothing. The list is not read again; only its selection moves,
  // to the last equal entry.
  if (name.empty() || name == board_name_) return;
  switch_board(name);
  for (std::size_t i = 0; i < board_list_.entries.size(); ++i) {
    if (board_list_.entries[i] == name) board_list_.selected = static_cast<int>(i);
  }
}

void ConsoleModel::reset_counter() {
  if (platform::message_box(" 是否要清零计数器？", "Clear", platform::Buttons::ok_cancel) != platform::Answer::ok) return;
  // Clearing and saving are one step: a job finishing meanwhile is either in
  // the cleared count of the log line or counts after the clearing.
  int cleared = 0;
  backend_.reset_programme_count(cleared);
  // The dispatcher's counter goes to 0 whatever the backend returned.
  dispatcher_.set_counter(0);
  backend_.append_log(fill_number("Update NUM is %d, someone clear to 0!", cleared));
}

bool ConsoleModel::request_close() {
  if (platform::message_box("你确定要关闭烧录工具吗？", "提示", platform::Buttons::yes_no, platform::Icon::information) !=
      platform::Answer::yes) {
    return false;
  }
  backend_.save_board();
  const int count = backend_.programme_count();
  backend_.append_log(fill_number("Update NUM is %d, someone close the tool of the tarnbeck!", count));
  // When the board's saved count differs from the dispatcher's counter and format is on, the
  // counter is logged and a message shown. The window still closes.
  if (static_cast<std::uint32_t>(count) != dispatcher_.counter() && backend_.format()) {
    backend_.append_log(fill_number("ERROR: Update m_Counter is %d, have not writer SN !!!!", dispatcher_.counter()));
    platform::message_box("USB TOOL HAVE UNUSED CID AT OPEN CARD");
  }
  return true;
}

void ConsoleModel::dispatch_tick() {
  DispatchInput input;
  input.max_file_count = backend_.max_file_count();
  for (int i = 0; i < kMaxFiles; ++i) {
    input.ticked[index(i)] = slots_[index(i)].ticked;
    input.paths[index(i)] = slots_[index(i)].path;
  }
  input.format = backend_.format();
  input.force_erase = backend_.force_erase();
  input.cpu_type = cpu_type_;
  dispatcher_.tick(input);
}

ControlLock ConsoleModel::lock_tick() {
  // The decision's fields are optional, and only the ones it sets overwrite the enable flags; the
  // rest stay as they were.
  ControlLock lock =
      decide_control_lock(dispatcher_.any_busy(), backend_.storage_media(), normal_mode(), backend_.max_file_count());
  if (lock.format_box_enabled) format_box_.enabled = *lock.format_box_enabled;
  for (int i = 0; i < kMaxFiles; ++i) {
    if (lock.slot_enabled[index(i)]) slots_[index(i)].enabled = *lock.slot_enabled[index(i)];
  }
  return lock;
}

std::array<std::string, kMaxFiles> ConsoleModel::slot_names() const {
  std::array<std::string, kMaxFiles> names;
  for (int i = 0; i < kMaxFiles; ++i) names[index(i)] = backend_.file_name(i);
  return names;
}

bool ConsoleModel::progress(int port, int code, std::int32_t value) {
  // Slot names are read from the backend for every message, so rows use the loaded board's file
  // names.
  return rows_.apply(port, code, value, slot_names());
}

}  // namespace tarnbeck
