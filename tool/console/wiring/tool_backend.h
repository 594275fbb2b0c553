#pragma once
// The console's view of the rest of the tool: the loaded board setting and its
// files (tool/config), the production log (tool/jobs) and, through the given
// slot source, device discovery. Also remembers the boot defaults that the
// window's CPU type and the board's DDRType select, which the jobs read.

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

#include "tool/config/board_record.h"
#include "tool/config/board_settings.h"
#include "tool/console/core/console_backend.h"

namespace tarnbeck {

class ProductionLog;

class ToolBackend final : public ConsoleBackend {
 public:
  // `slots` is device discovery; `scan` lists the interface instances once;
  // the window's own log lines go to `log`; the configuration files lie under
  // `program_dir`.
  ToolBackend(DeviceSlots& slots, std::function<void()> scan, ProductionLog& log, std::filesystem::path program_dir);

  // The record shared with the jobs (they count and save through it).
  BoardRecord& board() { return board_; }
  const std::filesystem::path& program_directory() const { return board_.program_directory(); }
  // The window's CPU type and the stage-one variant, as last selected.
  int selected_cpu_type() const { return selected_cpu_.load(); }
  int selected_ddr_type() const { return selected_ddr_.load(); }
  // Loads the card library when the window starts (set by the job wiring).
  void set_card_library_loader(std::function<void()> load) { load_card_library_ = std::move(load); }

  int cpu_type() const override;
  int system_used() const override;
  int storage_media() const override;
  void set_storage_media(int value) override;
  bool force_erase() const override;
  bool format() const override;
  void set_format(bool value) override;
  int programme_count() const override;
  int reset_programme_count(int& cleared) override;
  int ddr_type() const override;
  int advance_model() const override;
  void set_advance_model(int value) override;
  int max_file_count() const override;
  std::string file_name(int slot) const override;
  FileHistory history(int slot) const override;
  void set_history(int slot, const FileHistory& history) override;

  int load_board(const std::string& name) override;
  int save_board() override;
  int list_boards(const std::string& current_name, BoardList& out) override;
  std::string default_board_file(int cpu_type) const override;
  std::string read_tool_version() override;
  std::string read_board_name() override;
  void select_cpu_defaults(int cpu_type) override;
  void select_ddr_type(int ddr_type) override;
  void scan_device_classes() override;
  void load_card_library() override;
  void append_log(std::string_view line) override;

  void update_slots() override;
  SlotView slot(int port) const override;

 private:
  DeviceSlots& slots_;
  std::function<void()> scan_;
  ProductionLog& log_;
  std::function<void()> load_card_library_;
  BoardRecord board_;
  std::atomic<int> selected_cpu_{0};
  std::atomic<int> selected_ddr_{0};
};

}  // namespace tarnbeck
