#pragma once
// otherfunciton ("内存调试与文件读取"): the debug dialog. Loads a file into
// port 0's SDRAM and starts it, or reads card sectors of port 0 into
// "demo.bin". The actions themselves are tool/jobs/station/debug_actions.

#include <filesystem>
#include <QDialog>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "tool/jobs/station/debug_actions.h"
#include "wire/handoff_record.h"

class QCloseEvent;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace tarnbeck {

class DeviceDiscovery;

class otherfunciton final : public QDialog {
  Q_OBJECT

 public:
  struct Setup {
    DeviceDiscovery* discovery = nullptr;  // the window's discovery
    std::filesystem::path program_directory;  // the CPU types' folders lie here
    int cpu_type = 0;                      // the window's CPU type
    int ddr_type = 0;
    wire::HandOffConfig handoff{};               // the board's template
    DeviceOpener open_by_index;            // empty: open_device_by_index
    std::function<std::string(QWidget*)> choose_file;    // empty: a file-open dialog
    std::function<std::string(QWidget*)> choose_folder;  // empty: a folder browser
  };

  otherfunciton(Setup setup, QWidget* parent = nullptr);
  ~otherfunciton() override;

  // Button handlers, public so that tests can press them.
  void OnBootDevice();
  void OnLoadAndRun();
  void OnBrowse();
  void OnRead();
  // Waits for a running read worker (tests).
  void wait_for_read();

 protected:
  void reject() override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void enable_load_controls(bool enabled);
  void run_load_worker_and_wait();
  bool prepare_port0_device();

  Setup setup_;
  DebugPort port_;
  std::thread read_worker_;
  std::atomic<bool> reading_{false};

  QLineEdit* load_address_ = nullptr;
  QLineEdit* start_address_ = nullptr;
  QPushButton* boot_ = nullptr;
  QPushButton* load_and_run_ = nullptr;
  QLineEdit* folder_ = nullptr;
  QPushButton* browse_ = nullptr;
  QLineEdit* first_sector_ = nullptr;
  QLineEdit* sector_count_ = nullptr;
  QPushButton* read_ = nullptr;
};

}  // namespace tarnbeck
