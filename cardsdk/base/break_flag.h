#pragma once
// The caller's break byte: another thread (or a signal handler) sets it to
// stop a long operation (an open, an erase, a format) after the current
// command. The operation holds a view of the byte and reads it atomically;
// a view of no byte is never set.

#include <atomic>
#include <cstdint>

namespace plessa {

class BreakFlag {
 public:
  // Never set.
  BreakFlag() = default;
  // The byte the caller owns (null means never set); a plain pointer
  // converts, as the exported functions receive one.
  BreakFlag(std::uint8_t* byte) noexcept : byte_(byte) {}  // NOLINT(google-explicit-constructor)

  bool is_set() const noexcept;
  // Throws CError 0x9000000 "[Error] : User break." when the byte is set.
  void check() const;

 private:
  std::uint8_t* byte_ = nullptr;
};

}  // namespace plessa
