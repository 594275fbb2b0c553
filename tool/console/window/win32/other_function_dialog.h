#pragma once
// otherfunciton ("内存调试与文件读取") of the Windows build: the debug dialog.
// Loads a file into port 0's SDRAM and starts it, or reads card sectors of
// port 0 into "demo.bin". The actions themselves are
// tool/jobs/station/debug_actions; this dialog runs them on workers.

#include <filesystem>
#include <windows.h>

#include <atomic>
#include <thread>

#include "tool/jobs/station/debug_actions.h"
#include "wire/handoff_record.h"

namespace tarnbeck {
class DeviceDiscovery;
}

namespace tarnbeck::win32 {

class otherfunciton {
 public:
  struct Setup {
    DeviceDiscovery* discovery = nullptr;  // the window's discovery
    std::filesystem::path program_directory;  // the CPU types' folders lie here
    int cpu_type = 0;                      // the window's CPU type
    int ddr_type = 0;
    wire::HandOffConfig handoff{};  // the board's template
  };

  explicit otherfunciton(Setup setup);
  ~otherfunciton();  // waits for a read under way
  otherfunciton(const otherfunciton&) = delete;
  otherfunciton& operator=(const otherfunciton&) = delete;

  // Runs the dialog modally over `owner`.
  void DoModal(HWND owner);

 private:
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  INT_PTR Handle(UINT message, WPARAM wparam, LPARAM lparam);
  void OnInitDialog();
  void OnBootDevice();
  void OnLoadAndRun();
  void OnBrowse();
  void OnRead();
  void OnClose();

  void enable_load_controls(bool enabled);
  bool prepare_port0_device();
  void run_load_worker_and_wait();
  void wait_for_read();

  Setup setup_;
  DebugPort port_;
  DeviceOpener open_by_index_;
  std::thread read_worker_;
  std::atomic<bool> reading_{false};
  HWND hwnd_ = nullptr;
  HFONT font_ = nullptr;
};

}  // namespace tarnbeck::win32
