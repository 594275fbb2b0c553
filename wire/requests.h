#pragma once
// The requests of the USB boot driver as the device numbers them, and the
// 512-byte input buffer every request carries: its first four bytes hold the
// argument word (little-endian), the rest is zero. Only GET_CPU_INFO fills
// the 512-byte output buffer.

#include <array>
#include <cstddef>
#include <cstdint>

#include "wire/little_endian.h"

namespace wire {

// Control code of request n: device type 0x22, function n, buffered, any access.
constexpr std::uint32_t request_code(unsigned n) { return 0x220000u + 4u * n; }

inline constexpr std::uint32_t QV6210_USB_IOCTL_GET_CPU_INFO = request_code(0);
inline constexpr std::uint32_t QV6210_USB_IOCTL_SET_DATA_ADDRESS = request_code(1);
inline constexpr std::uint32_t QV6210_USB_IOCTL_SET_DATA_LENGTH = request_code(2);
inline constexpr std::uint32_t QV6210_USB_IOCTL_FLUSH_CACHES = request_code(3);
inline constexpr std::uint32_t QV6210_USB_IOCTL_PROG_START1 = request_code(4);
inline constexpr std::uint32_t QV6210_USB_IOCTL_PROG_START2 = request_code(5);
inline constexpr std::uint32_t QV6210_USB_IOCTL_NOR_OPS = request_code(6);  // defined, never sent
inline constexpr std::uint32_t QV6210_USB_IOCTL_NAND_OPS = request_code(7);
inline constexpr std::uint32_t QV6210_USB_IOCTL_RAM_OPS = request_code(8);
inline constexpr std::uint32_t QV6210_USB_IOCTL_CONFIGRATION = request_code(9);

inline constexpr std::size_t kRequestBufferSize = 512;
using RequestBuffer = std::array<std::uint8_t, kRequestBufferSize>;

// The input buffer of a request with the given argument word.
constexpr RequestBuffer request_buffer(std::uint32_t argument) {
  RequestBuffer buffer{};
  put_le32(buffer.data(), argument);
  return buffer;
}

// The argument word of a request's input buffer.
constexpr std::uint32_t request_argument(const std::uint8_t* buffer) { return get_le32(buffer); }

// RAM_OPS sub-operations.
inline constexpr std::uint32_t kRamStoreBlock = 0;
inline constexpr std::uint32_t kRamResetDevice = 1;
// CONFIGRATION argument: apply the hand-off record just written.
inline constexpr std::uint32_t kApplyHandOff = 1;

// Largest bulk write the boot ROM takes (stage one runs from cache memory).
inline constexpr std::size_t kBootRomWriteLimit = 0x4000;
// Largest bulk write or read of stage one and stage two: the device's transfer buffer.
inline constexpr std::uint32_t kTransferBufferSize = 0x200000;

static_assert(QV6210_USB_IOCTL_NAND_OPS == 0x22001C);

}  // namespace wire
