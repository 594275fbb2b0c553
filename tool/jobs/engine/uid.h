#pragma once
// The 16-byte unique id written to every NAND device's UID page, and its text
// form, which also prefixes every production-log line of the device.
//
// Bytes: 0-1 year (big-endian), 2 month, 3 day, 4 hour, 5 minute, 6 second,
// 7-8 milliseconds (big-endian), 9 high byte of R0, 10 high byte of R1,
// 11-12 R2 (big-endian), 13-14 zero, 15 the 1-Wire CRC-8 of bytes 0-14.
// Time fields are local time; R0-R2 are random values 0-32767.

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "platform/clock.h"

namespace tarnbeck {

inline constexpr std::size_t kUidSize = 16;

struct UidRandom {
  std::uint16_t r0 = 0;
  std::uint16_t r1 = 0;
  std::uint16_t r2 = 0;
};

// Lays out the UID for a given time and random triple.
std::array<std::uint8_t, kUidSize> build_uid(const platform::LocalTime& time, UidRandom random);

// "nandUID: " and the 16 bytes as lowercase hex, in pairs separated by spaces.
std::string uid_text(std::span<const std::uint8_t, kUidSize> uid);

// Three consecutive draws (0-32767) of a process-wide generator that is
// seeded once, never per call: devices whose UIDs are made in the same second
// on different threads still get different triples. Thread-safe.
UidRandom draw_uid_random();

// A fresh UID for a device from the local time now, with its text.
void make_uid(std::span<std::uint8_t, kUidSize> uid, std::string& text, const platform::Clock& clock);

}  // namespace tarnbeck
