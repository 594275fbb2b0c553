#pragma once
// An opened device slot as the card system builder takes it: its flash,
// bad block map, table blocks, command channel, settings and configuration
// root.

#include "cardsdk/api/card_slot.h"
#include "cardsdk/cardsys/card_system_inputs.h"

namespace plessa {

// The source refers to the slot; it is valid while the slot is unchanged.
CardSystemSource card_system_source(CCardInfo& slot);

}  // namespace plessa
