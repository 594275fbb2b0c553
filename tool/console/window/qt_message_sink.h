#pragma once
// Message boxes of the operator program shown as Qt message boxes on the GUI
// thread. A job thread that raises one waits until the operator answers, as
// it did on Windows: the box is shown through a blocking invocation.

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "platform/message_box.h"

namespace tarnbeck {

class QtMessageSink final : public platform::MessageSink {
 public:
  // `context` lives on the GUI thread and receives the invocations.
  explicit QtMessageSink(QObject* context) : context_(context) {}
  platform::Answer message_box(const platform::MessageBoxRequest& request) override;
  void print(std::string_view text) override;

 private:
  platform::Answer show(const platform::MessageBoxRequest& request);
  QPointer<QObject> context_;
};

}  // namespace tarnbeck
