/*
 * Routes every message box and standard-output print through one process-wide MessageSink:
 * message_sink() returns the installed sink if there is one, otherwise a built-in default. The
 * free functions message_box() and print() forward to whichever sink is current at the moment of
 * the call.
 */
#include "platform/message_box.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace platform {
namespace {

class DefaultSink final : public MessageSink {
 public:
  Answer message_box(const MessageBoxRequest& request) override {
    // The lock keeps boxes and prints from different threads from interleaving their output.
    std::lock_guard lock(mutex_);
    std::fprintf(stderr, "[%s] %s\n", request.caption.c_str(), request.text.c_str());
    return request.buttons == Buttons::yes_no ? Answer::yes : Answer::ok;
  }
  void print(std::string_view text) override {
    std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }

 private:
  std::mutex mutex_;
};

DefaultSink default_sink;
// Release in set_message_sink pairs with acquire in message_sink, so a thread that sees the
// pointer also sees the sink fully built; the sink must outlive every call that may load it.
std::atomic<MessageSink*> installed{nullptr};

}  // namespace

MessageSink& message_sink() {
  MessageSink* sink = installed.load(std::memory_order_acquire);
  return sink ? *sink : default_sink;
}

void set_message_sink(MessageSink* sink) { installed.store(sink, std::memory_order_release); }

Answer message_box(std::string_view text, std::string_view caption, Buttons buttons, Icon icon) {
  return message_sink().message_box({std::string(text), std::string(caption), buttons, icon});
}

void print(std::string_view text) { message_sink().print(text); }

}  // namespace platform
