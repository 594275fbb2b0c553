/*
 * Keeps one tracer per process, and every public call takes its mutex. trace puts a formatted line
 * into the buffer and then sends the whole buffer; trace_text only fills the buffer.
 */
#include "cardsdk/base/tracer.h"

#include "platform/debug_output.h"

namespace plessa {

CTracer& CTracer::instance() {
  // A function-local static is built on the first call, and C++ makes that construction
  // thread-safe.
  static CTracer tracer;
  return tracer;
}

void CTracer::set_enabled(bool enabled) {
  std::lock_guard lock(mutex_);
  enabled_ = enabled;
}

void CTracer::set_replace(int replace) {
  std::lock_guard lock(mutex_);
  replace_ = replace;
}

bool CTracer::enabled() const {
  std::lock_guard lock(mutex_);
  return enabled_;
}

int CTracer::replace() const {
  std::lock_guard lock(mutex_);
  return replace_;
}

void CTracer::put(std::wstring_view text) {
  // Runs only with mutex_ already held by the caller; any nonzero replace value means replace
  // mode.
  if (replace_ != 0) buffer_.assign(text);
  else buffer_.append(text);
}

void CTracer::trace(int device_index, std::wstring_view message) {
  std::lock_guard lock(mutex_);
  if (!enabled_) return;
  std::wstring line = L"SDLL : DevIdx = " + std::to_wstring(device_index) + L", Msg = ";
  line.append(message);
  line.push_back(L'\n');
  put(line);
  // The whole buffer is sent, not just the new line; in append mode it still holds every earlier
  // text.
  platform::debug_output(buffer_);
}

void CTracer::trace_text(std::wstring_view text) {
  std::lock_guard lock(mutex_);
  if (!enabled_) return;
  put(text);
}

}  // namespace plessa
