#pragma once
// The process-wide trace channel of the card SDK. Lines go to the debugger
// channel (platform/debug_output.h) only, and only while the tracer is
// enabled; the devices' threads share it, so every operation holds its lock.
//
// The tracer keeps a text buffer. In replace mode each text replaces the
// buffer; in append mode it is added to it. A formatted line is written into
// the buffer and then the whole buffer is sent; a plain text only goes into
// the buffer, so it reaches the channel in front of the next formatted line
// in append mode, and is overwritten by it in replace mode.

#include <mutex>
#include <string>
#include <string_view>

namespace plessa {

class CTracer {
 public:
  static CTracer& instance();

  void set_enabled(bool enabled);
  void set_replace(int replace);
  bool enabled() const;
  int replace() const;

  // "SDLL : DevIdx = <device_index>, Msg = <message>\n", then the buffer is sent.
  void trace(int device_index, std::wstring_view message);
  // A text put into the buffer as it is; nothing is sent.
  void trace_text(std::wstring_view text);

 private:
  CTracer() = default;
  void put(std::wstring_view text);

  mutable std::mutex mutex_;
  bool enabled_ = false;
  int replace_ = 0;
  std::wstring buffer_;
};

}  // namespace plessa
