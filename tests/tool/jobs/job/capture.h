/*
 * Records every message box raised while it lives. It installs itself as the platform message sink
 * on construction and sets the sink to none on destruction. Each box is answered ok, and prints
 * are dropped. A mutex guards the list, so boxes from several threads can be recorded and read.
 */
#pragma once
// Message boxes and prints captured for one test.

#include <mutex>
#include <string>
#include <vector>

#include "platform/message_box.h"

namespace tarnbeck::job_testing {

class CapturedBoxes final : public platform::MessageSink {
 public:
  CapturedBoxes() { platform::set_message_sink(this); }
  ~CapturedBoxes() override { platform::set_message_sink(nullptr); }
  CapturedBoxes(const CapturedBoxes&) = delete;
  CapturedBoxes& operator=(const CapturedBoxes&) = delete;

  platform::Answer message_box(const platform::MessageBoxRequest& request) override {
    std::lock_guard lock(mutex_);
    boxes_.push_back(request);
    return platform::Answer::ok;
  }
  void print(std::string_view) override {}

  std::vector<std::string> texts() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& box : boxes_) out.push_back(box.text);
    return out;
  }
  std::vector<platform::MessageBoxRequest> boxes() const {
    std::lock_guard lock(mutex_);
    return boxes_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<platform::MessageBoxRequest> boxes_;
};

}  // namespace tarnbeck::job_testing
