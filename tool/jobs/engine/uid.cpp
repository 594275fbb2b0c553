/*
 * Builds the 16-byte device UID from a local time and three random draws, seals it with a CRC-8
 * over its first 15 bytes, and renders it as the "nandUID:" text. make_uid ties the steps
 * together: it reads the clock, takes a triple from draw_uid_random, lays the bytes out with
 * build_uid and formats them with uid_text. The random generator is one process-wide instance,
 * created on first use and guarded by a mutex for each triple.
 */
#include "tool/jobs/engine/uid.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>

#include "tool/jobs/engine/piece_crc.h"

namespace tarnbeck {
namespace {

// Shifts first, then keeps the low byte; e.g. millisecond 999 (0x03E7) gives 0x03 at shift 8 and
// 0xE7 at shift 0.
constexpr std::uint8_t byte_of(int value, int shift) { return static_cast<std::uint8_t>((value >> shift) & 0xFF); }

// A value of the runtime's small generator (0-32767), taken modulo 100,000
// and kept as 16 bits; the modulo never bites at this range, it is kept so the
// stored value is defined the same way whatever the generator's range.
std::uint16_t as_uid_value(std::uint32_t draw) { return static_cast<std::uint16_t>((draw & 0x7FFFu) % 100000u); }

}  // namespace

std::array<std::uint8_t, kUidSize> build_uid(const platform::LocalTime& time, UidRandom random) {
  std::array<std::uint8_t, kUidSize> uid{};
  uid[0] = byte_of(time.year, 8);
  uid[1] = byte_of(time.year, 0);
  uid[2] = byte_of(time.month, 0);
  uid[3] = byte_of(time.day, 0);
  uid[4] = byte_of(time.hour, 0);
  uid[5] = byte_of(time.minute, 0);
  uid[6] = byte_of(time.second, 0);
  uid[7] = byte_of(time.millisecond, 8);
  uid[8] = byte_of(time.millisecond, 0);
  // Only the high byte of R0 and R1 is kept; with values of at most 32767 that byte is 0-127.
  uid[9] = static_cast<std::uint8_t>(random.r0 >> 8);
  uid[10] = static_cast<std::uint8_t>(random.r1 >> 8);
  uid[11] = static_cast<std::uint8_t>(random.r2 >> 8);
  uid[12] = static_cast<std::uint8_t>(random.r2 & 0xFF);
  uid[13] = 0;
  uid[14] = 0;
  // The CRC covers bytes 0-14, including the two zero bytes, and is stored in the last byte.
  uid[15] = crc8_onewire(std::span<const std::uint8_t>(uid.data(), kUidSize - 1));
  return uid;
}

std::string uid_text(std::span<const std::uint8_t, kUidSize> u) {
  // 9 prefix characters, 32 hex digits and 7 spaces make 48 characters, so 64 bytes always hold
  // the text and its terminator.
  char text[64];
  std::snprintf(text, sizeof text,
                "nandUID: %02x%02x %02x%02x %02x%02x %02x%02x %02x%02x %02x%02x %02x%02x %02x%02x", u[0], u[1],
                u[2], u[3], u[4], u[5], u[6], u[7], u[8], u[9], u[10], u[11], u[12], u[13], u[14], u[15]);
  return text;
}

UidRandom draw_uid_random() {
  static std::mutex mutex;
  // The language makes this one-time initialisation thread-safe; the lock below only guards the
  // draws.
  static std::mt19937 generator = [] {
    std::random_device entropy;
    const auto now = static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::seed_seq seed{entropy(), entropy(), now};
    return std::mt19937(seed);
  }();
  // One lock around all three draws keeps a triple consecutive even when several threads draw at
  // once.
  std::lock_guard lock(mutex);
  UidRandom random;
  random.r0 = as_uid_value(generator());
  random.r1 = as_uid_value(generator());
  random.r2 = as_uid_value(generator());
  return random;
}

void make_uid(std::span<std::uint8_t, kUidSize> uid, std::string& text, const platform::Clock& clock) {
  const auto made = build_uid(clock.local_time(), draw_uid_random());
  // The UID bytes and the text come from the same array, so they always agree.
  std::copy(made.begin(), made.end(), uid.begin());
  text = uid_text(made);
}

}  // namespace tarnbeck
