#pragma once
// The modelled time of one simulated device: how long its USB link and its
// flash take for what the host asks of it. Off by default (tests run without
// delays); demos and benchmarks switch it on with the rates of a real link
// and the times of a real part.
//
// Every host call that reaches the device (a control request, a bulk write,
// a bulk read) is one request. The work a request causes (its bytes over the
// link, the pages it programs, reads or erases) starts when the request
// arrives, or when the device finishes the work before it if that is later,
// and the call returns when the work is done. The device's own computing
// overlaps that time, as a real device's firmware overlaps its transfers.
// A request whose work ends less than `kSlack` ahead of the wall clock
// returns at once and leaves the rest to the next request's start, so that
// tiny transfers do not each pay the operating system's sleep granularity;
// the clock never runs further ahead than that.
//
// A wait that the operating system ends late (it wakes the simulator's thread
// when it gets round to it, later on a busy machine) delays the answer, but a
// real device would have answered on time and gone on working: the lateness
// is taken off the device's next work, so that the device's time does not
// depend on the machine that simulates it. What the host does between an
// answer and its next request still counts in full.
//
// busy() is the sum of all modelled work: the time this device needs at the
// least, its floor.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace qvsim {

struct Timing {
  double link_bytes_per_second = 0;  // bulk and control data, both directions
  unsigned page_program_us = 0;
  unsigned page_read_us = 0;
  unsigned block_erase_us = 0;

  bool enabled() const {
    return link_bytes_per_second > 0 || page_program_us > 0 || page_read_us > 0 || block_erase_us > 0;
  }
};

class DeviceClock {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::microseconds kSlack{100};
  // How the device waits for a point in time: the host's sleep_until unless
  // the owner hands in another (one that wakes late, say).
  using Sleeper = std::function<void(Clock::time_point)>;

  DeviceClock() = default;
  explicit DeviceClock(Sleeper sleeper) : sleeper_(std::move(sleeper)) {}

  void set_timing(const Timing& timing) { timing_ = timing; }
  const Timing& timing() const { return timing_; }

  // A host call reached the device.
  void request_arrived();
  // Work of the current request.
  void link_bytes(std::size_t bytes);
  void flash_us(std::uint64_t microseconds);
  // The host call ends: waits until the device's work is done (less the slack).
  void request_done();

  std::chrono::nanoseconds busy() const { return busy_; }
  // How much later than its modelled work ended the device answered, in all:
  // the wake-up delay of its waits, which the machine running the simulator
  // adds (it grows with the machine's load); and the part of it not yet
  // taken off later work.
  std::chrono::nanoseconds late() const { return late_; }
  std::chrono::nanoseconds late_not_made_good() const { return owed_; }
  // When the first request arrived; empty before.
  std::optional<Clock::time_point> first_request() const { return first_request_; }

 private:
  Timing timing_;
  Sleeper sleeper_;
  std::chrono::nanoseconds pending_{0};
  std::chrono::nanoseconds busy_{0};
  std::chrono::nanoseconds late_{0};
  std::chrono::nanoseconds owed_{0};  // lateness not yet taken off later work
  Clock::time_point arrival_{};
  Clock::time_point free_at_{};
  std::optional<Clock::time_point> first_request_;
};

}  // namespace qvsim
