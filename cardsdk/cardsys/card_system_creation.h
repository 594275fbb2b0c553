#pragma once
// The card system step of an opening: plans the card system of an opened
// card, builds every record and writes them in the controller's order. All
// records are built before the first write, so a failure of the plan, the
// settings or the firmware file leaves the flash untouched. The closing
// command is the opening's own last step, not part of this one.

#include "cardsdk/base/progress.h"
#include "cardsdk/cardsys/card_system_inputs.h"
#include "cardsdk/cardsys/card_system_writer.h"

namespace plessa {

struct CardSystemWriting {
  // Where the page writes go; null: the controller's page transfer on the
  // source's channel.
  RecordPageSink* sink = nullptr;
  RecordTraceSink trace = trace_to_tracer;
};

void create_card_system(const CardSystemSource& source, CProgress& progress, const CardSystemWriting& writing = {});

}  // namespace plessa
