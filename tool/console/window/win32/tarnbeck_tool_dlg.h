#pragma once
// CTarnbeckToolDlg: the operator's main window of the Windows build, a native
// dialog. It shows the board setting (CPU type, storage medium, image files),
// lets the operator change it, dispatches jobs for devices that appear
// (timer 0), locks the setting while any port is busy (timer 3) and shows
// every port's progress in the owner-drawn list. The rules live in
// ConsoleModel; this class draws them and forwards the operator's actions.

#include <windows.h>

#include <array>
#include <functional>
#include <string>

#include "tool/config/file_slots.h"
#include "tool/console/core/console_model.h"
#include "tool/console/window/win32/download_list_ctrl.h"
#include "tool/console/window/win32/window_message_sink.h"
#include "tool/device/progress.h"

namespace tarnbeck::win32 {

class CTarnbeckToolDlg {
 public:
  CTarnbeckToolDlg(ConsoleBackend& backend, JobPorts& jobs);
  ~CTarnbeckToolDlg();
  CTarnbeckToolDlg(const CTarnbeckToolDlg&) = delete;
  CTarnbeckToolDlg& operator=(const CTarnbeckToolDlg&) = delete;

  // Runs the window modally until it closes. It opens on the start's board
  // with the start's files chosen, as the operator would choose them with
  // the slots' "打开..." buttons; an empty start opens on the tool file's
  // last board with nothing chosen.
  void DoModal(const WindowStart& start = {});

  // The progress sink handed to the jobs: a send from a job thread is a
  // blocking WM_DEVICE_PROGRESS, handled on the window thread.
  ProgressSink& progress_sink() { return progress_sink_; }
  // The message boxes of the whole program while the window runs.
  WindowMessageSink& message_sink() { return messages_; }

  // The dialogs that "烧写序列号" and "进入调试" open (each run modally with
  // the window as owner); a button without one does nothing.
  void set_serial_station(std::function<void(HWND)> run) { run_serial_station_ = std::move(run); }
  void set_debug_dialog(std::function<void(HWND)> run) { run_debug_dialog_ = std::move(run); }

 private:
  class WindowProgressSink final : public ProgressSink {
   public:
    explicit WindowProgressSink(CTarnbeckToolDlg& dlg) : dlg_(dlg) {}
    void device_progress(int port, int code, std::int32_t value) override;

   private:
    CTarnbeckToolDlg& dlg_;
  };

  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  INT_PTR Handle(UINT message, WPARAM wparam, LPARAM lparam);

  // --- window initialisation
  BOOL OnInitDialog();
  void build_controls();
  HWND add_control(const wchar_t* window_class, const std::string& text, DWORD style, int id, int x, int y, int width,
                   int height);
  void place_window();
  void add_about_item();

  // --- events
  void OnCommand(int id, int notification, HWND control);
  void OnDispatchTimer();
  void OnLockTimer();
  void OnDeviceProgress(int port, int code, std::int32_t value);
  void OnAbout();
  INT_PTR OnControlColour(HDC dc, HWND control);
  bool OnPaintMinimised();
  void browse(int slot);
  void run_modal(const std::function<void(HWND)>& run);
  void close_window();

  // --- mirroring the model in the controls
  void refresh();
  void refresh_slot(int slot);
  void refresh_counter();
  void set_list_entries(HWND list, const std::vector<std::string>& entries, int selected);
  void widen_drop_down(HWND list);
  void apply_lock(const ControlLock& lock);
  void start_timers();
  void stop_timers();
  void enable(int id, bool on);

  ConsoleModel model_;
  WindowProgressSink progress_sink_{*this};
  WindowMessageSink messages_;
  CDownloadListCtrl list_;
  WindowStart start_;  // read once, while the window initialises
  HWND hwnd_ = nullptr;
  DWORD window_thread_ = 0;
  HFONT dialog_font_ = nullptr;
  HFONT list_font_ = nullptr;
  HICON big_icon_ = nullptr;
  HICON small_icon_ = nullptr;
  HBITMAP banner_ = nullptr;
  bool timers_running_ = false;
  bool dispatching_ = false;  // a message box of a dispatch runs the message loop again
  bool refreshing_ = false;

  std::function<void(HWND)> run_serial_station_;
  std::function<void(HWND)> run_debug_dialog_;
};

}  // namespace tarnbeck::win32
