/*
 * Routes the program's message boxes and printed text to the Qt GUI. message_box calls show
 * directly when it runs on the context object's thread or when that object is gone. From any other
 * thread it runs show on the context's thread through a blocking queued invocation, so the caller
 * waits for the operator's answer. show builds the box and turns the clicked button into a
 * platform answer. print writes to stdout and flushes.
 */
#include "tool/console/window/qt_message_sink.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <cstdio>

namespace tarnbeck {
namespace {

// Any icon without its own case, including none, falls through to NoIcon.
QMessageBox::Icon qt_icon(platform::Icon icon) {
  switch (icon) {
    case platform::Icon::information: return QMessageBox::Information;
    case platform::Icon::warning: return QMessageBox::Warning;
    case platform::Icon::error: return QMessageBox::Critical;
    case platform::Icon::none: break;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

platform::Answer QtMessageSink::show(const platform::MessageBoxRequest& request) {
  // The active window may be null, in which case the box has no parent.
  QMessageBox box(qt_icon(request.icon), QString::fromStdString(request.caption), QString::fromStdString(request.text),
                  QMessageBox::NoButton, QApplication::activeWindow());
  QAbstractButton* ok = nullptr;
  QAbstractButton* cancel = nullptr;
  QAbstractButton* yes = nullptr;
  switch (request.buttons) {
    case platform::Buttons::ok: ok = box.addButton(QMessageBox::Ok); break;
    case platform::Buttons::ok_cancel:
      ok = box.addButton(QString::fromUtf8("确定"), QMessageBox::AcceptRole);
      cancel = box.addButton(QString::fromUtf8("取消"), QMessageBox::RejectRole);
      break;
    case platform::Buttons::yes_no:
      yes = box.addButton(QMessageBox::Yes);
      box.addButton(QMessageBox::No);
      break;
  }
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  // Any outcome other than the Yes button, including no clicked button at all, is taken as no.
  if (request.buttons == platform::Buttons::yes_no) return clicked == yes ? platform::Answer::yes : platform::Answer::no;
  // For ok_cancel, anything but the OK button counts as cancel; a plain ok box always answers ok.
  if (request.buttons == platform::Buttons::ok_cancel && clicked != ok) return platform::Answer::cancel;
  (void)cancel;
  return platform::Answer::ok;
}

platform::Answer QtMessageSink::message_box(const platform::MessageBoxRequest& request) {
  QObject* context = context_.data();
  // A blocking queued call made from the context's own thread would wait on itself, so that case
  // calls show directly.
  if (!context || QThread::currentThread() == context->thread()) return show(request);
  // The answer stays cancel if the invocation never runs the lambda.
  platform::Answer answer = platform::Answer::cancel;
  // Capturing by reference holds because the call does not return until the lambda has finished.
  QMetaObject::invokeMethod(context, [&] { answer = show(request); }, Qt::BlockingQueuedConnection);
  return answer;
}

void QtMessageSink::print(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace tarnbeck
