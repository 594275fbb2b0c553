/*
 * Keeps a board setting, named board files, a log and per-port device slots in memory behind
 * ConsoleBackend, so console tests run without files or device discovery. The getters and setters
 * share one FakeBoard. load_board copies a named entry from files into it, and save_board copies
 * it back under the last loaded name, so a test seeds files and then checks saves, calls and log.
 * Slots change only when a test calls plug or unplug between ticks; update_slots merely counts how
 * often it was called.
 */
#pragma once
// A board setting, tool file and device slots held in memory, standing in for
// the configuration and discovery subsystems in the console's tests.

#include <array>
#include <map>
#include <string>
#include <vector>

#include "tool/console/core/console_backend.h"
#include "tool/console/core/port_status.h"
#include "wire/ports.h"
#include "tool/config/file_slots.h"

namespace tarnbeck::testing {

struct FakeBoard {
  // cpu_type 2 makes default_board_file return "6325_default.ini", which matches board_name.
  int cpu_type = 2;
  int system_used = 0;
  int storage_media = 0;
  bool force_erase = false;
  bool format = false;
  int programme_count = 0;
  int ddr_type = 1;
  int advance_model = 1;  // normal mode
  int max_file_count = 3;
  std::array<std::string, kMaxFiles> file_names{"nand.bin", "loader.bin", "def_boot.bin"};
  std::array<FileHistory, kMaxFiles> history{};
  // load_board returns this value after a successful lookup, so a test can make a found file still
  // report an error.
  int load_result = 0;
};

class FakeConsoleBackend : public ConsoleBackend {
 public:
  FakeBoard board;
  // Tests read these to check which loads, saves, lists and setup steps ran, and in what order.
  std::map<std::string, FakeBoard> files;  // loadable board files by name
  std::string loaded_name;
  std::string version = "(Version 2.73.6.b)";
  std::string board_name = "6325_default.ini";
  BoardList list;
  std::vector<std::string> log;
  std::vector<std::string> calls;
  int saves = 0;
  std::array<SlotView, wire::kPortCount> slots{};
  int updates = 0;

  int cpu_type() const override { return board.cpu_type; }
  int system_used() const override { return board.system_used; }
  int storage_media() const override { return board.storage_media; }
  void set_storage_media(int v) override { board.storage_media = v; }
  bool force_erase() const override { return board.force_erase; }
  bool format() const override { return board.format; }
  void set_format(bool v) override { board.format = v; }
  int programme_count() const override { return board.programme_count; }
  // The old count goes out through cleared, and the count is zeroed before the save, so the saved
  // file holds 0.
  int reset_programme_count(int& cleared) override {
    cleared = board.programme_count;
    board.programme_count = 0;
    return save_board();
  }
  int ddr_type() const override { return board.ddr_type; }
  int advance_model() const override { return board.advance_model; }
  void set_advance_model(int v) override { board.advance_model = v; }
  int max_file_count() const override { return board.max_file_count; }
  // at() throws for a slot outside the array instead of reading past it.
  std::string file_name(int slot) const override { return board.file_names.at(static_cast<std::size_t>(slot)); }
  FileHistory history(int slot) const override { return board.history.at(static_cast<std::size_t>(slot)); }
  void set_history(int slot, const FileHistory& h) override { board.history.at(static_cast<std::size_t>(slot)) = h; }

  // The call and the name are recorded even when the lookup misses. A missing name returns -2 and
  // leaves the board unchanged.
  int load_board(const std::string& name) override {
    calls.push_back("load " + name);
    loaded_name = name;
    auto it = files.find(name);
    if (it == files.end()) return -2;
    board = it->second;
    return board.load_result;
  }
  // Always succeeds, and overwrites any entry already stored under that name.
  int save_board() override {
    ++saves;
    calls.push_back("save " + loaded_name);
    files[loaded_name] = board;
    return 0;
  }
  int list_boards(const std::string& current, BoardList& out) override {
    calls.push_back("list " + current);
    out = list;
    return 0;
  }
  std::string default_board_file(int cpu) const override {
    static const char* names[] = {"6210_default.ini",  "6320_default.ini",    "6325_default.ini",
                                  "6105B_default.ini", "6430(B)_default.ini", "6540_default.ini"};
    return names[cpu];
  }
  std::string read_tool_version() override { return version; }
  std::string read_board_name() override { return board_name; }
  void select_cpu_defaults(int cpu) override { calls.push_back("cpu " + std::to_string(cpu)); }
  void select_ddr_type(int ddr) override { calls.push_back("ddr " + std::to_string(ddr)); }
  void scan_device_classes() override { calls.push_back("scan"); }
  void load_card_library() override { calls.push_back("card library"); }
  void append_log(std::string_view line) override { log.emplace_back(line); }

  // Slot contents are not refreshed here; they change only through plug and unplug.
  void update_slots() override { ++updates; }
  SlotView slot(int port) const override { return slots.at(static_cast<std::size_t>(port)); }

  void plug(int port, std::string path) { slots.at(static_cast<std::size_t>(port)) = {true, std::move(path)}; }
  // Only linked is cleared; the old path stays in the slot until the next plug.
  void unplug(int port) { slots.at(static_cast<std::size_t>(port)).linked = false; }
};

}  // namespace tarnbeck::testing
