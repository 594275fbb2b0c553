#pragma once
// What the exports do with one device slot. Each operation records its own
// failures in the slot (the exports only add the index check).

#include <cstdint>
#include <string>

#include "cardsdk/api/card_open_steps.h"
#include "cardsdk/api/card_slot.h"

namespace plessa {

// Turns the tracer on, resets the error record, opens the back end the path
// selects, stores the index, loads the flash support list and the card
// settings. On a failure the back end is closed and the index set back to -1.
void open_device(CCardInfo& slot, int device_index, const std::wstring& path, const std::wstring& root);

// Closes the back end; nothing else of the slot changes.
void close_device(CCardInfo& slot) noexcept;

// Identifies the controller; then, even when that failed, reads and checks
// the flash IDs, loads the part's timing and tunes the oscillator.
void get_card_info(CCardInfo& slot, const std::wstring& root);

// Bad blocks, erases, stored tables, then the card system and the closing
// command, through `steps`.
void open_card(CCardInfo& slot, CardOpenSteps& steps, std::uint8_t* break_byte);

}  // namespace plessa
