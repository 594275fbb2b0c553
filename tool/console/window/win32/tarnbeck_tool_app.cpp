#include "tool/console/window/win32/tarnbeck_tool_app.h"

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>

#include "platform/message_box.h"
#include "platform/single_instance.h"
#include "tool/console/window/win32/tarnbeck_tool_dlg.h"
#include "tool/console/window/win32/wide_text.h"

namespace tarnbeck::win32 {
namespace {

constexpr const char* kSingleInstanceName = "qv USB download tool";

// Started from the desktop, the console program gets a console window of its
// own; the window build has no use for it. Started from a console (which
// other processes share), the console stays.
void drop_own_console() {
  DWORD processes[2];
  if (GetConsoleProcessList(processes, 2) == 1) FreeConsole();
}

}  // namespace

CTarnbeckToolApp::CTarnbeckToolApp(ConsoleBackend& backend, DeviceAccess access, JobFactory make_job)
    : backend_(backend), access_(std::move(access)), make_job_(std::move(make_job)) {}

int CTarnbeckToolApp::Run() {
  platform::SingleInstanceLock instance(kSingleInstanceName);
  if (!instance.acquired()) {
    MessageBoxW(nullptr, widen("已经有烧录工具正在运行").c_str(), widen("启动提示").c_str(), MB_OK);
    return 0;
  }
  drop_own_console();
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);

  JobRunner jobs(access_, {});
  CTarnbeckToolDlg dlg(backend_, jobs);
  if (make_job_) jobs.set_job(make_job_(dlg.progress_sink()));
  dlg.set_serial_station(serial_station_);
  dlg.set_debug_dialog(debug_dialog_);
  platform::set_message_sink(&dlg.message_sink());
  dlg.DoModal(start_);
  platform::set_message_sink(nullptr);

  // Running jobs are not waited for: the board setting is saved and every
  // log line is on disk, so the program ends here as the window closes,
  // taking the job threads with it.
  if (jobs.running_count() > 0) {
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return 0;
}

}  // namespace tarnbeck::win32
