#pragma once
// Message boxes and standard-output prints of the operator program.
// Windows raised modal message boxes from whatever thread met a failure; here
// they go to one process-wide sink: the Qt window shows them on its thread
// (the caller waits, as it did on Windows), the terminal front end prints them
// as lines, tests capture them. Texts are UTF-8.

#include <string>
#include <string_view>

namespace platform {

enum class Buttons { ok, ok_cancel, yes_no };
enum class Icon { none, information, warning, error };
enum class Answer { ok, cancel, yes, no };

struct MessageBoxRequest {
  std::string text;
  std::string caption;
  Buttons buttons = Buttons::ok;
  Icon icon = Icon::none;
};

class MessageSink {
 public:
  virtual ~MessageSink() = default;
  // Shows the box and returns the operator's answer; blocks until answered.
  virtual Answer message_box(const MessageBoxRequest& request) = 0;
  // A line or fragment the program printed to standard output.
  virtual void print(std::string_view text) = 0;
};

// The current process-wide sink. Until one is installed, boxes are written to
// standard error as "[caption] text" and answered with ok / yes, and prints go
// to standard output.
MessageSink& message_sink();
// Installs a sink (not owned); nullptr restores the default.
void set_message_sink(MessageSink* sink);

// Shorthands for the common cases.
Answer message_box(std::string_view text, std::string_view caption = {}, Buttons buttons = Buttons::ok,
                   Icon icon = Icon::none);
void print(std::string_view text);

}  // namespace platform
