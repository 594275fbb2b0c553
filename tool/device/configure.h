#pragma once
// Sending the hand-off record to stage two, and the configuration steps a job
// runs after boot: the measured flash geometry, the 2 KiB variant before the
// first file, and the defaults of the 6210.

#include <cstdint>
#include <functional>

#include "tool/device/device_context.h"

namespace tarnbeck {

enum class HandoffCheck {
  always,             // validate before sending
  unless_cpu_type_0,  // validate only for CPU types other than 0
  never,
};

// Validates the record (as asked), writes its 92 bytes, sends CONFIGRATION(1)
// and reads the status. 1 sent; 0 refused by the check ("check cfg failed!",
// nothing sent) or failed by the device.
int send_handoff(const DeviceContext& context, HandoffCheck check);

// Reads the hardware and NAND description files of the context's CPU type
// into its hand-off record (and sdram_size). Lives with the configuration
// files; the job passes it in.
using DescriptionReader = std::function<void(DeviceContext&)>;

// Puts the measured geometry (row cycles, page size, pages per block, spare
// bytes) into the record when the operator's CPU type is not 0; for CPU type
// 0 applies the defaults and reads the description files instead. Then sends
// the record with the check. 1 or 0 ("Flash original Configure fail!").
int configure_flash(DeviceContext& context, std::uint32_t selected_cpu_type,
                    const DescriptionReader& read_descriptions);

// The same with the page size field forced to 2048. 1 or 0
// ("API_Init 2K Configure fail!").
int configure_flash_2k(DeviceContext& context, std::uint32_t selected_cpu_type,
                       const DescriptionReader& read_descriptions);

// CPU type 0: applies the defaults and sends them unchecked (1, or -1 when
// the device failed); CPU types 1-5: nothing to do (1); others:
// "cpu id version error!" and -1.
int configure_defaults(DeviceContext& context);

}  // namespace tarnbeck
