#pragma once
// The debugger channel of the card SDK (in place of OutputDebugStringW).
// Silent by default. $PLESSA_DEBUG_OUTPUT = "stderr" sends the text to
// standard error, any other non-empty value is a file the text is appended
// to. Text is written as UTF-8, exactly as given (no line end added).

#include <functional>
#include <string_view>

namespace platform {

void debug_output(std::wstring_view text);

// Tests capture the channel; an empty function restores the environment-
// driven default (and re-reads $PLESSA_DEBUG_OUTPUT). The sink is called
// under a lock, one message at a time.
using DebugSink = std::function<void(std::wstring_view)>;
void set_debug_sink(DebugSink sink);

}  // namespace platform
