#pragma once
// What the operator console needs of the rest of the tool: the loaded board
// setting and its files, the tool file, device discovery, the CPU defaults of
// the boot and the production log. One adapter implements it over the tool's
// configuration, device and job subsystems; tests use a small fake.

#include <string>
#include <string_view>
#include <vector>

#include "tool/console/core/device_slots.h"
#include "tool/console/core/file_history.h"
#include "tool/config/tool_file.h"

namespace tarnbeck {

class ConsoleBackend : public DeviceSlots {
 public:
  // --- the loaded board setting (BoardSettings)
  virtual int cpu_type() const = 0;
  virtual int system_used() const = 0;
  virtual int storage_media() const = 0;
  virtual void set_storage_media(int value) = 0;
  virtual bool force_erase() const = 0;
  virtual bool format() const = 0;
  virtual void set_format(bool value) = 0;
  virtual int programme_count() const = 0;
  // Clears programme_count and saves the board in one locked step; `cleared`
  // is the count that was cleared. 0 = saved.
  virtual int reset_programme_count(int& cleared) = 0;
  virtual int ddr_type() const = 0;
  virtual int advance_model() const = 0;
  virtual void set_advance_model(int value) = 0;
  virtual int max_file_count() const = 0;
  virtual std::string file_name(int slot) const = 0;
  virtual FileHistory history(int slot) const = 0;
  virtual void set_history(int slot, const FileHistory& history) = 0;

  // --- board files: load_board / save_board / list_boards (0 = done)
  virtual int load_board(const std::string& name) = 0;
  virtual int save_board() = 0;
  virtual int list_boards(const std::string& current_name, BoardList& out) = 0;
  virtual std::string default_board_file(int cpu_type) const = 0;

  // --- the tool file
  virtual std::string read_tool_version() = 0;
  virtual std::string read_board_name() = 0;

  // --- boot defaults of a CPU type and the stage-one program variant
  virtual void select_cpu_defaults(int cpu_type) = 0;
  virtual void select_ddr_type(int ddr_type) = 0;

  // --- discovery at start-up and the card library
  virtual void scan_device_classes() = 0;
  virtual void load_card_library() = 0;

  // --- production log
  virtual void append_log(std::string_view line) = 0;
};

}  // namespace tarnbeck
