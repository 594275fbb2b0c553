#pragma once
// Puts the card SDK's tracer back to its state at library load (off, replace
// flag 0, empty buffer) through its ordinary operations, so one test's
// tracing never leaks into the next.

#include "cardsdk/base/tracer.h"

namespace test_support {

inline void restore_tracer_state_at_load() {
  plessa::CTracer& tracer = plessa::CTracer::instance();
  tracer.set_enabled(true);
  tracer.set_replace(1);
  tracer.trace_text(L"");  // replace mode: the buffer becomes empty
  tracer.set_replace(0);
  tracer.set_enabled(false);
}

}  // namespace test_support
