#pragma once
// One function per request of the USB boot driver (the codes and the request
// buffer are in wire/requests.h). The wrappers return 1 when the control call
// succeeded and -1 when it failed; nothing here retries.

#include <array>
#include <cstdint>

#include "platform/device_link.h"
#include "wire/requests.h"
#include "tool/device/device_context.h"

namespace tarnbeck {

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
