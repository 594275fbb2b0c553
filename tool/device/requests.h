#pragma once
// One function per request of the USB boot driver. Each request carries a
// 512-byte input buffer whose first four bytes hold the argument word
// (little-endian, the rest zero) and a 512-byte output buffer that only
// GET_CPU_INFO fills. The wrappers return 1 when the control call succeeded
// and -1 when it failed; nothing here retries.

#include <array>
#include <cstdint>

#include "platform/device_link.h"
#include "tool/device/device_context.h"

namespace tarnbeck {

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

// RAM_OPS sub-operations.
inline constexpr std::uint32_t kRamStoreBlock = 0;
inline constexpr std::uint32_t kRamResetDevice = 1;
// CONFIGRATION argument: apply the hand-off record just written.
inline constexpr std::uint32_t kApplyHandOff = 1;

// The 8-character identification answer, as it came (not terminated).
using CpuAnswer = std::array<char, 8>;

// Sends one request with its argument word; `output` (512 bytes) may be null
// when the answer is of no interest.
bool send_request(platform::DeviceHandle handle, std::uint32_t code, std::uint32_t argument,
                  std::uint8_t* output = nullptr);

// GET_CPU_INFO with the raw answer: 1 and the answer, -1 when the request failed.
int read_cpu_answer(platform::DeviceHandle handle, CpuAnswer& answer);
// GET_CPU_INFO decoded with the variant decoder (the code by which a job
// confirms a 6325 or 6105B: 1-6, 0 unknown), -1 when the request failed.
int get_cpu_info(platform::DeviceHandle handle);

int set_data_address(platform::DeviceHandle handle, std::uint32_t address);
int set_data_length(platform::DeviceHandle handle, std::uint32_t count);
int flush_caches(platform::DeviceHandle handle);
int prog_start1(platform::DeviceHandle handle, std::uint32_t entry);
int prog_start2(platform::DeviceHandle handle, std::uint32_t entry);
int nand_ops(platform::DeviceHandle handle, std::uint32_t operation_word);
int ram_ops(platform::DeviceHandle handle, std::uint32_t sub_operation);
int configuration(platform::DeviceHandle handle, std::uint32_t argument);

// RAM_OPS 1: the device drops back to its boot ROM. 1 when the request
// succeeded, else 0.
int reset_device(const DeviceContext& context);

// Reads one 8-byte status record into the context's status buffer and gives
// its result word (bytes 0-3, little-endian). False when the read failed.
bool read_status(const DeviceContext& context, std::uint32_t& result_word);

}  // namespace tarnbeck
