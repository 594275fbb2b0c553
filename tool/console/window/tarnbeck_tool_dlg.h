#pragma once
// CTarnbeckToolDlg: the operator's main window. It shows the board setting
// (CPU type, storage medium, image files), lets the operator change it,
// dispatches jobs for devices that appear (timer 0), locks the setting while
// any port is busy (timer 3) and shows every port's progress. The rules live
// in ConsoleModel; this class draws them and forwards the operator's actions.

#include <QDialog>
#include <QTimer>
#include <array>
#include <functional>

#include "tool/console/core/console_model.h"
#include "tool/device/progress.h"
#include "tool/config/file_slots.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tarnbeck {

class CDownloadListCtrl;

class CTarnbeckToolDlg : public QDialog {
  Q_OBJECT
 public:
  CTarnbeckToolDlg(ConsoleBackend& backend, JobPorts& jobs, QWidget* parent = nullptr);
  ~CTarnbeckToolDlg() override;

  // Window initialisation, on the start's board and files when it names
  // them; also starts both timers unless told not to (tests drive the ticks
  // themselves).
  void initialise(bool start_timers = true, const WindowStart& start = {});

  // The progress sink handed to the jobs: a send from a job thread blocks
  // until the window has handled it.
  ProgressSink& progress_sink() { return progress_sink_; }

  // Hooks: the file-open dialog (tests choose files without one), and the two
  // dialogs that the serial-number and debug buttons open.
  void set_file_chooser(std::function<QString(QWidget*)> chooser) { choose_file_ = std::move(chooser); }
  void set_serial_station(std::function<void(QWidget*)> run) { run_serial_station_ = std::move(run); }
  void set_debug_dialog(std::function<void(QWidget*)> run) { run_debug_dialog_ = std::move(run); }

  ConsoleModel& model() { return model_; }
  CDownloadListCtrl& progress_list() { return *list_; }

  // Timer handlers, public so that tests can run one tick.
  void OnDispatchTimer();
  void OnLockTimer();

 public Q_SLOTS:
  // WM_DEVICE_PROGRESS: update the port's row, then redraw it.
  void OnDeviceProgress(int port, int code, int value);
  void OnAbout();

 protected:
  void reject() override;  // Escape
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  class WindowProgressSink final : public ProgressSink {
   public:
    explicit WindowProgressSink(CTarnbeckToolDlg& dlg) : dlg_(dlg) {}
    void device_progress(int port, int code, std::int32_t value) override;

   private:
    CTarnbeckToolDlg& dlg_;
  };

  void build_controls();
  void connect_handlers();
  void refresh();  // mirrors the model in the controls
  void refresh_slot(int slot);
  void apply_lock(const ControlLock& lock);
  void widen_drop_down(QComboBox* list);
  void browse(int slot);
  void run_modal(const std::function<void(QWidget*)>& run);
  void start_timers();
  void stop_timers();
  bool close_requested();

  ConsoleModel model_;
  WindowProgressSink progress_sink_{*this};
  QTimer dispatch_timer_;  // timer 0
  QTimer lock_timer_;      // timer 3
  bool closing_ = false;
  bool dispatching_ = false;  // a message box of a dispatch runs the event loop again

  std::array<QCheckBox*, kMaxFiles> slot_checks_{};
  std::array<QComboBox*, kMaxFiles> slot_lists_{};
  std::array<QPushButton*, kMaxFiles> slot_browse_{};
  QPushButton* mode_button_ = nullptr;
  QPushButton* serial_button_ = nullptr;
  QLabel* banner_ = nullptr;
  QLabel* cpu_label_ = nullptr;
  QComboBox* cpu_list_ = nullptr;
  QComboBox* board_list_ = nullptr;
  QComboBox* media_list_ = nullptr;
  QCheckBox* force_erase_box_ = nullptr;
  QCheckBox* format_box_ = nullptr;
  QLineEdit* counter_field_ = nullptr;
  QPushButton* clear_button_ = nullptr;
  QPushButton* log_button_ = nullptr;
  QPushButton* debug_button_ = nullptr;
  CDownloadListCtrl* list_ = nullptr;

  std::function<QString(QWidget*)> choose_file_;
  std::function<void(QWidget*)> run_serial_station_;
  std::function<void(QWidget*)> run_debug_dialog_;
};

}  // namespace tarnbeck
