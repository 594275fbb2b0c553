/*
 * Sums each request's modelled work in pending_ and, in request_done(), moves free_at_ on by it,
 * sleeping only when free_at_ lies over kSlack ahead.
 */
#include "sim/device_clock.h"

#include <algorithm>
#include <thread>

namespace qvsim {

void DeviceClock::request_arrived() {
  arrival_ = Clock::now();
  if (!first_request_) first_request_ = arrival_;
  pending_ = std::chrono::nanoseconds{0};
}

void DeviceClock::link_bytes(std::size_t bytes) {
  if (timing_.link_bytes_per_second <= 0) return;
  pending_ += std::chrono::nanoseconds(
      static_cast<std::int64_t>(static_cast<double>(bytes) * 1e9 / timing_.link_bytes_per_second));
}

void DeviceClock::flash_us(std::uint64_t microseconds) {
  pending_ += std::chrono::microseconds(microseconds);
}

void DeviceClock::request_done() {
  if (pending_.count() == 0) return;
  busy_ += pending_;
  // Lateness owed from earlier waits is taken off this work first: 2 ms pending with 0.3 ms owed
  // moves free_at_ on by 1.7 ms.
  const std::chrono::nanoseconds made_good = std::min(owed_, pending_);
  owed_ -= made_good;
  free_at_ = std::max(arrival_, free_at_) + (pending_ - made_good);
  pending_ = std::chrono::nanoseconds{0};
  if (free_at_ - Clock::now() > kSlack) {
    if (sleeper_) {
      sleeper_(free_at_);
    } else {
      std::this_thread::sleep_until(free_at_);
    }
    const auto overran = std::max(Clock::duration{0}, Clock::now() - free_at_);
    late_ += overran;
    owed_ += overran;
  }
}

}  // namespace qvsim
