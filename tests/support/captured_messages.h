#pragma once
// Installs a message sink that records every message box (answered with a
// chosen answer) and every standard-output print, for the object's lifetime.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/message_box.h"

namespace test_support {

class CapturedMessages final : public platform::MessageSink {
 public:
  explicit CapturedMessages(platform::Answer answer = platform::Answer::ok) : answer_(answer) {
    platform::set_message_sink(this);
  }
  ~CapturedMessages() override { platform::set_message_sink(nullptr); }
  CapturedMessages(const CapturedMessages&) = delete;
  CapturedMessages& operator=(const CapturedMessages&) = delete;

  platform::Answer message_box(const platform::MessageBoxRequest& request) override {
    std::lock_guard lock(mutex_);
    boxes_.push_back(request);
    return answer_;
  }
  void print(std::string_view text) override {
    std::lock_guard lock(mutex_);
    printed_ += text;
  }
  void answer_with(platform::Answer answer) {
    std::lock_guard lock(mutex_);
    answer_ = answer;
  }

  // The texts of the boxes shown, in order.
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
  std::string printed() const {
    std::lock_guard lock(mutex_);
    return printed_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    boxes_.clear();
    printed_.clear();
  }

 private:
  mutable std::mutex mutex_;
  platform::Answer answer_;
  std::vector<platform::MessageBoxRequest> boxes_;
  std::string printed_;
};

}  // namespace test_support
