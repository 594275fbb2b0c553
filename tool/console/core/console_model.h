#pragma once
// Every rule of the main window that is not drawing: the board setting in the
// controls, the two modes, browse, history, file check, storage medium, CPU
// type and board selection, counter reset, the timer ticks, the closing
// sequence and the progress rows. The Qt window mirrors this state in its
// widgets; the terminal front end prints it. Runs on one thread (the window
// thread) except where noted.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tool/console/core/console_backend.h"
#include "tool/console/core/control_lock.h"
#include "tool/console/core/dispatcher.h"
#include "tool/console/core/file_history.h"
#include "tool/console/core/progress_row.h"
#include "tool/console/core/window_start.h"
#include "tool/config/cpu_types.h"
#include "tool/config/file_slots.h"

namespace tarnbeck {

inline constexpr const char* kCpuNames[kCpuTypeCount] = {"Qv6210", "Qv6320", "Qv6325", "Qv6105B", "Qv6430(B)", "Qv6540"};
inline constexpr const char* kStorageMediaNames[2] = {"NAND FLASH", "SD/MMC CARD"};
inline constexpr const char* kCaptionPrefix = "Morvane生产烧录器 ";
inline constexpr const char* kNotUsedLabel = "not used";
inline constexpr const char* kNormalModeButton = "高级模式>>";
inline constexpr const char* kAdvancedModeButton = "普通模式>>";
inline constexpr const char* kFormatAfterLabel = "烧录后格式化";
inline constexpr const char* kForceOpenCardLabel = "烧录前强制开卡";

// One file slot's check box, drop-down list and browse button.
struct SlotControls {
  std::string label;  // check box text
  bool ticked = false;
  bool enabled = false;
  std::vector<std::string> entries;  // the drop-down list
  std::vector<int> entry_positions;  // history position of each entry
  int selected = -1;
  std::string path;  // the path the next dispatch hands to jobs
  std::string list_text() const;
};

struct FormatBox {
  std::string text;
  bool visible = true;
  bool checked = false;
  bool enabled = true;
};

class ConsoleModel {
 public:
  ConsoleModel(ConsoleBackend& backend, JobPorts& jobs);

  // Window initialisation steps 2-9: discovery, port table, title, board
  // setting, controls, mode, board list, card library. `board_name`, when
  // not empty, is loaded instead of the tool file's last board.
  void initialise(const std::string& board_name = {});
  // initialise on the start's board, then each of its files taken as a
  // browse of its slot, in slot order.
  void open_on(const WindowStart& start);

  // --- operator actions
  void browse(int slot, const std::string& chosen_path);
  void select_history(int slot, int list_index);
  void set_ticked(int slot, bool ticked);  // a click on the slot's check box
  void toggle_mode();
  void set_format(bool checked);
  void select_storage_media(int index);
  void select_cpu(int index);
  void select_board(const std::string& name);
  void reset_counter();
  // The closing question and sequence; true when the window is to close.
  bool request_close();

  // --- timers
  void dispatch_tick();
  ControlLock lock_tick();

  // --- progress message of a job (window thread); true when the row must be redrawn
  bool progress(int port, int code, std::int32_t value);

  // --- state the front ends show
  const std::string& title() const { return title_; }
  const std::string& board_name() const { return board_name_; }
  // False when the last board setting loaded (or tried) did not load whole.
  bool board_loaded() const { return board_loaded_; }
  const BoardList& board_list() const { return board_list_; }
  const SlotControls& slot(int i) const { return slots_.at(static_cast<std::size_t>(i)); }
  SlotControls& slot(int i) { return slots_.at(static_cast<std::size_t>(i)); }
  const FormatBox& format_box() const { return format_box_; }
  bool force_erase_checked() const { return force_erase_checked_; }
  int storage_media_index() const { return storage_media_index_; }
  int cpu_index() const { return cpu_index_; }
  int cpu_type() const { return cpu_type_; }
  bool normal_mode() const { return backend_.advance_model() != 0; }
  const char* mode_button_text() const { return normal_mode() ? kNormalModeButton : kAdvancedModeButton; }
  int slot_count() const { return usable_slot_count(backend_.max_file_count()); }
  std::uint32_t counter() const { return dispatcher_.counter(); }
  Dispatcher& dispatcher() { return dispatcher_; }
  const Dispatcher& dispatcher() const { return dispatcher_; }
  ProgressRows& rows() { return rows_; }
  const ProgressRows& rows() const { return rows_; }
  ConsoleBackend& backend() { return backend_; }

 private:
  void load_board_into_controls();
  void apply_mode();
  void load_board_or_warn(const std::string& name);
  void switch_board(const std::string& name);
  void refill_list(int slot);
  void set_slot_path(int slot, const std::string& path);
  void check_file(int slot);
  bool fill_slots_from_folder(const std::string& folder, const char* missing_format, const char* caption);
  void show_format_box_for_media();
  std::array<std::string, kMaxFiles> slot_names() const;

  ConsoleBackend& backend_;
  JobPorts& jobs_;
  Dispatcher dispatcher_;
  ProgressRows rows_;
  std::array<SlotControls, kMaxFiles> slots_;
  FormatBox format_box_;
  bool force_erase_checked_ = false;
  int storage_media_index_ = 0;
  int cpu_index_ = 0;
  int cpu_type_ = 0;
  std::string title_;
  std::string board_name_;
  bool board_loaded_ = false;
  BoardList board_list_;
};

// printf-style filling of one "%s" in the system's fixed texts.
std::string fill_text(const char* format, const std::string& value);
// The same with one "%d".
std::string fill_number(const char* format, long long value);

}  // namespace tarnbeck
