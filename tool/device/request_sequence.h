#pragma once
// Requests and bulk transfers that follow one another with nothing for the
// tool to decide in between (a program: data, address, length, operation,
// status), handed to the device link as one sequence. The device receives
// and answers each of them exactly as if they had been sent one by one; the
// link may carry them in one message, so the job's thread is not put to
// sleep and woken again for every request.

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/device_link.h"
#include "wire/requests.h"

namespace tarnbeck {

class RequestSequence {
 public:
  static constexpr std::size_t kMaxCalls = 16;

  explicit RequestSequence(platform::DeviceHandle handle) : handle_(handle) {}
  RequestSequence(const RequestSequence&) = delete;
  RequestSequence& operator=(const RequestSequence&) = delete;

  // A request with its argument word (its answer is of no interest).
  RequestSequence& request(std::uint32_t code, std::uint32_t argument);
  RequestSequence& write(const void* data, std::size_t size);
  RequestSequence& read(void* data, std::size_t size);

  // Makes the calls in order, stopping at the first that fails; true when
  // all of them succeeded. A sequence longer than kMaxCalls sends nothing
  // and fails.
  bool run();

 private:
  platform::DeviceCall* next_call();

  platform::DeviceHandle handle_;
  std::array<platform::DeviceCall, kMaxCalls> calls_{};
  std::array<wire::RequestBuffer, kMaxCalls> inputs_{};
  wire::RequestBuffer ignored_output_{};
  std::size_t count_ = 0;
  bool too_long_ = false;
};

}  // namespace tarnbeck
