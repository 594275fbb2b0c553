/*
 * Collects up to kMaxCalls device calls in fixed arrays and hands them to device_calls in one go.
 * Each request keeps its own input buffer in inputs_, so its pointer stays valid until run.
 */
#include "tool/device/request_sequence.h"

namespace tarnbeck {

platform::DeviceCall* RequestSequence::next_call() {
  if (count_ == kMaxCalls) {
    // Once the array is full, later calls are dropped and run fails without sending anything.
    too_long_ = true;
    return nullptr;
  }
  return &calls_[count_++];
}

RequestSequence& RequestSequence::request(std::uint32_t code, std::uint32_t argument) {
  // The index is taken before next_call advances count_.
  const std::size_t index = count_;
  if (platform::DeviceCall* call = next_call()) {
    inputs_[index] = wire::request_buffer(argument);
    *call = platform::DeviceCall::control(code, inputs_[index].data(), ignored_output_.data());
  }
  return *this;
}

RequestSequence& RequestSequence::write(const void* data, std::size_t size) {
  if (platform::DeviceCall* call = next_call()) *call = platform::DeviceCall::write(data, size);
  return *this;
}

RequestSequence& RequestSequence::read(void* data, std::size_t size) {
  if (platform::DeviceCall* call = next_call()) *call = platform::DeviceCall::read(data, size);
  return *this;
}

bool RequestSequence::run() {
  if (too_long_) return false;
  return platform::device_calls(handle_, {calls_.data(), count_}) == count_;
}

}  // namespace tarnbeck
