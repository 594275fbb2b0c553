#pragma once
// Set (non-zero) by another thread or a signal handler to stop a format or
// verify after the current transfer.

#include <atomic>
#include <cstdint>

namespace plessa {

using CancelFlag = std::atomic<std::uint8_t>;
static_assert(CancelFlag::is_always_lock_free);

}  // namespace plessa
