/*
 * Writes wide debug text to one destination guarded by a single mutex: an installed callback if
 * any, otherwise a destination chosen from PLESSA_DEBUG_OUTPUT on first use. Unset or empty
 * disables output, "stderr" selects standard error, and any other value is opened as a file in
 * append mode. Installing a sink closes that file and marks the choice unread, so the variable is
 * read again once the sink is cleared.
 */
#include "platform/debug_output.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/codepage.h"

namespace platform {
namespace {

enum class Destination { unread, none, standard_error, file };

struct Channel {
  std::mutex mutex;
  DebugSink sink;
  Destination destination = Destination::unread;
  std::FILE* file = nullptr;

  void close_file() {
    if (file) std::fclose(file);
    file = nullptr;
  }

  void choose_destination() {
    const char* target = std::getenv("PLESSA_DEBUG_OUTPUT");
    if (!target || !*target) {
      destination = Destination::none;
    } else if (std::string_view(target) == "stderr") {
      destination = Destination::standard_error;
    } else {
      // Mode "ae" appends, and the glibc 'e' flag opens the file close-on-exec; if the open fails,
      // output stays off until the next set_debug_sink.
      file = std::fopen(target, "ae");
      destination = file ? Destination::file : Destination::none;
    }
  }
};

Channel& channel() {
  static Channel instance;
  return instance;
}

}  // namespace

void debug_output(std::wstring_view text) {
  Channel& c = channel();
  std::lock_guard lock(c.mutex);
  // The sink runs while the non-recursive mutex is held, so it must not call debug_output itself.
  if (c.sink) {
    c.sink(text);
    return;
  }
  if (c.destination == Destination::unread) c.choose_destination();
  if (c.destination == Destination::none) return;
  const std::string utf8 = wide_to_utf8(text);
  std::FILE* out = c.destination == Destination::file ? c.file : stderr;
  std::fwrite(utf8.data(), 1, utf8.size(), out);
  std::fflush(out);
}

void set_debug_sink(DebugSink sink) {
  Channel& c = channel();
  std::lock_guard lock(c.mutex);
  c.sink = std::move(sink);
  c.close_file();
  c.destination = Destination::unread;
}

}  // namespace platform
