#pragma once
// The production tool's USB boot driver requests that the SoC route uses to
// tunnel sector transfers (control code 0x220000 + 4n), and the NAND
// operation words of the SD sector transfers.

#include <cstdint>

namespace plessa {

inline constexpr std::uint32_t QV6210_USB_IOCTL_SET_DATA_ADDRESS = 0x220004;
inline constexpr std::uint32_t QV6210_USB_IOCTL_SET_DATA_LENGTH = 0x220008;
inline constexpr std::uint32_t QV6210_USB_IOCTL_NAND_OPS = 0x22001C;

inline constexpr std::uint32_t kNandOpSdWrite = 12;
inline constexpr std::uint32_t kNandOpSdRead = 13;

// The status record read after an SD write.
inline constexpr std::size_t kDriverStatusSize = 8;

}  // namespace plessa
