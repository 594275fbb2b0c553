// Job threads talking to the window: a progress send and a message box from
// a worker thread both wait until the window thread has handled them.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <thread>

#include "tests/tool/console/fake_console_backend.h"
#include "tests/tool/console/window/qt_test_app.h"
#include "tool/console/core/job_runner.h"
#include "tool/console/window/download_list_ctrl.h"
#include "tool/console/window/qt_message_sink.h"
#include "tool/console/window/tarnbeck_tool_dlg.h"

namespace tarnbeck {
namespace {

// Runs the window thread's event loop until `done` is set.
void pump_until(const std::atomic<bool>& done) {
  while (!done.load()) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST(WindowThreads, ProgressFromAJobThreadIsHandledOnTheWindowThread) {
  testing::qt_app();
  testing::FakeConsoleBackend backend;
  backend.files["6325_default.ini"] = backend.board;
  JobRunner jobs{{}, {}};
  CTarnbeckToolDlg dlg(backend, jobs);
  dlg.initialise(false);
  std::atomic<bool> done{false};
  std::string seen_after_send;
  std::thread job([&] {
    dlg.progress_sink().device_progress(5, DP_BOOT, 50);
    // The send has returned: the row was updated already.
    seen_after_send = dlg.model().rows().row(5).progress_text;
    done.store(true);
  });
  pump_until(done);
  job.join();
  EXPECT_EQ(seen_after_send, "BOOT..Please Waite50%");
  EXPECT_EQ(dlg.progress_list().topLevelItem(5)->text(3).toStdString(), "BOOT..Please Waite50%");
}

TEST(WindowThreads, AMessageBoxFromAJobThreadWaitsForTheAnswer) {
  testing::qt_app();
  QWidget context;
  QtMessageSink sink(&context);
  std::atomic<bool> done{false};
  platform::Answer answer = platform::Answer::ok;
  std::thread job([&] {
    answer = sink.message_box({"你确定要关闭烧录工具吗？", "提示", platform::Buttons::yes_no, platform::Icon::information});
    done.store(true);
  });
  // Answer "No" as soon as the box is up on the window thread.
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    EXPECT_EQ(box->text(), QString::fromUtf8("你确定要关闭烧录工具吗？"));
    EXPECT_EQ(box->windowTitle(), QString::fromUtf8("提示"));
    box->button(QMessageBox::No)->click();
  });
  closer.start(5);
  pump_until(done);
  job.join();
  EXPECT_EQ(answer, platform::Answer::no);
}

}  // namespace
}  // namespace tarnbeck
