#pragma once
// The boundary of every export: nothing thrown inside the library leaves it.
// A CError is recorded in the device's slot as it is; anything else (an
// allocation failure, a fault of the standard library) is recorded as the
// generic code -1 with a message that says so, never as a success.

#include <exception>
#include <string>
#include <utility>

#include "cardsdk/api/card_slot.h"
#include "cardsdk/base/error.h"

namespace plessa {

// The error recorded for a failure that is not a CError.
CError unexpected_failure(const char* what);

// Records `failure` in `slot`; when even that fails, the slot keeps code -1
// and an empty message.
void record_guarded(CCardInfo& slot, const CError& failure) noexcept;

// Runs `work`; every failure it raises is recorded in `slot`. True when it
// ended normally.
template <typename Work>
bool run_guarded(CCardInfo& slot, Work&& work) noexcept {
  try {
    std::forward<Work>(work)();
    return true;
  } catch (const CError& failure) {
    record_guarded(slot, failure);
  } catch (const std::exception& failure) {
    record_guarded(slot, unexpected_failure(failure.what()));
  } catch (...) {
    record_guarded(slot, unexpected_failure(nullptr));
  }
  return false;
}

}  // namespace plessa
