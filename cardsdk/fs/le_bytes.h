/*
 * Provides little-endian stores and loads of 16-, 32- and 64-bit values, plus raw text stores,
 * into byte spans; the wider forms are built from the narrower ones. std::span indexing does no
 * bounds check, so each offset plus width must lie inside the buffer.
 */
#pragma once
// Little-endian stores into on-disk structures (FAT and exFAT are
// little-endian whatever the host).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace plessa::fs_bytes {

// Only the low 16 bits of `v` are stored; higher bits are dropped.
inline void put16(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

inline void put32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
  // The low half goes first, at the lower offset.
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}

inline void put64(std::span<std::uint8_t> b, std::size_t at, std::uint64_t v) {
  put32(b, at, static_cast<std::uint32_t>(v));
  put32(b, at + 4, static_cast<std::uint32_t>(v >> 32));
}

// Copies the characters exactly, with no terminator and no padding, so callers pass text already
// sized to the field.
inline void put_text(std::span<std::uint8_t> b, std::size_t at, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) b[at + i] = static_cast<std::uint8_t>(text[i]);
}

inline std::uint32_t get16(std::span<const std::uint8_t> b, std::size_t at) {
  return b[at] | (static_cast<std::uint32_t>(b[at + 1]) << 8);
}

inline std::uint32_t get32(std::span<const std::uint8_t> b, std::size_t at) {
  // Assembles two 16-bit halves, the low half from the lower offset.
  return get16(b, at) | (get16(b, at + 2) << 16);
}

}  // namespace plessa::fs_bytes
