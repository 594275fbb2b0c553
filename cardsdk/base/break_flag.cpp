/*
 * Reads the caller's break byte atomically and turns a set byte into a user-break error.
 */
#include "cardsdk/base/break_flag.h"

#include "cardsdk/base/error.h"
#include "cardsdk/base/error_codes.h"

namespace plessa {

static_assert(std::atomic_ref<std::uint8_t>::is_always_lock_free);

bool BreakFlag::is_set() const noexcept {
  // A relaxed load, because the byte is only polled; any nonzero value counts as set.
  return byte_ != nullptr && std::atomic_ref<std::uint8_t>(*byte_).load(std::memory_order_relaxed) != 0;
}

void BreakFlag::check() const {
  if (is_set()) throw CError(error_code::user_break, L"[Error] : User break.");
}

}  // namespace plessa
