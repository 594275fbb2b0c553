#include "tool/console/window/tarnbeck_tool_app.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>

#include "platform/single_instance.h"
#include "tool/console/window/qt_message_sink.h"
#include "tool/console/window/tarnbeck_tool_dlg.h"

namespace tarnbeck {

CTarnbeckToolApp::CTarnbeckToolApp(ConsoleBackend& backend, DeviceAccess access, JobFactory make_job)
    : backend_(backend), access_(std::move(access)), make_job_(std::move(make_job)) {}

int CTarnbeckToolApp::Run(int argc, char** argv) {
  QApplication app(argc, argv);
  platform::SingleInstanceLock instance(kSingleInstanceName);
  if (!instance.acquired()) {
    QMessageBox::information(nullptr, QString::fromUtf8("启动提示"), QString::fromUtf8("已经有烧录工具正在运行"));
    return 0;
  }

  JobRunner jobs(access_, {});
  CTarnbeckToolDlg dlg(backend_, jobs);
  if (make_job_) jobs.set_job(make_job_(dlg.progress_sink()));
  dlg.set_serial_station(serial_station_);
  dlg.set_debug_dialog(debug_dialog_);
  QtMessageSink messages(&dlg);
  platform::set_message_sink(&messages);
  dlg.initialise(true, start_);
  dlg.exec();
  platform::set_message_sink(nullptr);

  // Running jobs are not waited for: the board setting is saved and every
  // log line is on disk, so the program ends here as the window closes, as
  // ending the process did to the job threads on Windows.
  if (jobs.running_count() > 0) {
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return 0;
}

}  // namespace tarnbeck
