/*
 * Test helper implementing platform::MessageSink: construction installs it as the global sink and
 * destruction clears it, so it must outlive any code under test that raises boxes. Each box
 * request is stored whole and answered with the current answer, and printed text is kept as well.
 * A mutex guards the stored requests and prints, so boxes raised on worker threads are recorded in
 * arrival order.
 */
#pragma once
// Installs a message sink that records every box and answers it with a
// chosen answer, for the lifetime of the object.

#include <mutex>
#include <string>
#include <vector>

#include "platform/message_box.h"

namespace tarnbeck::testing {

class CapturedMessages final : public platform::MessageSink {
 public:
  // Defaults to answering ok, which lets code that only informs the user go on.
  explicit CapturedMessages(platform::Answer answer = platform::Answer::ok) : answer_(answer) {
    platform::set_message_sink(this);
  }
  ~CapturedMessages() override { platform::set_message_sink(nullptr); }

  platform::Answer message_box(const platform::MessageBoxRequest& request) override {
    std::lock_guard lock(mutex_);
    boxes_.push_back(request);
    return answer_;
  }
  void print(std::string_view text) override {
    std::lock_guard lock(mutex_);
    prints_.emplace_back(text);
  }
  // Changes the answer for later boxes only; earlier answers are already returned.
  void answer_with(platform::Answer a) { answer_ = a; }

  // Both readers return copies taken under the lock, so a test can read while other threads still
  // add boxes.
  std::vector<std::string> texts() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& b : boxes_) out.push_back(b.text);
    return out;
  }
  std::vector<platform::MessageBoxRequest> boxes() const {
    std::lock_guard lock(mutex_);
    return boxes_;
  }

 private:
  mutable std::mutex mutex_;
  platform::Answer answer_;
  std::vector<platform::MessageBoxRequest> boxes_;
  std::vector<std::string> prints_;
};

}  // namespace tarnbeck::testing
