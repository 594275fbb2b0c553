#pragma once
// DeviceContext: the record of one device being worked on, handed to every
// request, boot and engine function. A port's job record holds one and the
// job works on it; the buffers and the chip-select bytes are plain pointers
// to storage the caller owns (DeviceBuffers below makes a context on its
// buffers), so nothing here allocates per request.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/device_link.h"
#include "platform/device_memory.h"
#include "tool/device/handoff_config.h"
#include "tool/device/device_events.h"
#include "wire/handoff_record.h"
#include "wire/status_record.h"
#include "wire/requests.h"

namespace tarnbeck {

// The chip field of a NAND operation word has four bits.
inline constexpr std::size_t kMaxChips = 16;

// Read-back comparison (installed by the NAND engine): 1 equal, 0 different.
using CompareFunction = int (*)(const std::uint8_t* written, const std::uint8_t* read, std::uint32_t length,
                                std::uint32_t page_size, std::uint32_t spare_size);

struct DeviceContext {
  std::uint8_t device_number = 0;       // shown in the SD programming message
  std::uint8_t chip_count = 0;          // entries in chip_select
  std::uint8_t* chip_select = nullptr;  // nonzero = selected; the first selected entry is the chip field
  std::uint32_t start = 0;              // page, sector or block of the current operation
  std::uint32_t end_page = 0;           // page after the last programmed piece
  std::uint32_t length = 0;             // bytes of the current transfer
  std::uint32_t nand_option = 0;        // transfer mode 0-3 of the current file
  platform::DeviceHandle handle = -1;
  std::string device_path;
  std::uint32_t page_2k = 0;  // 1 = 2048-byte pages, 0 = 4096
  std::uint32_t page_size = 0;
  std::uint32_t oob_size = 0;
  std::uint32_t row_cycles = 0;
  std::uint32_t total_blocks = 0;  // block count of a whole-chip erase
  std::uint8_t format_after = 0;
  std::uint8_t erase_before = 0;
  std::int32_t cid_state = 0;
  std::uint32_t cid_number = 0;
  std::uint32_t block_size = 0;
  std::array<std::uint8_t, 16> uid{};
  std::string uid_text;  // log prefix of this device
  std::int32_t file_index = 0;
  std::uint32_t cpu_type = 0;  // 0 = 6210, 1 = 6320, 2 = 6325, 3 = 6105B, 4 = 6430, 5 = 6540
  wire::HandOffConfig handoff{};
  std::uint8_t* readback_buffer = nullptr;  // wire::kTransferBufferSize bytes
  std::uint8_t* transfer_buffer = nullptr;  // wire::kTransferBufferSize bytes
  std::uint8_t* status_buffer = nullptr;    // at least wire::kStatusRecordSize bytes
  std::int32_t sdram_size = 0;              // sets the stage-two address
  DeviceEvents* notify_window = nullptr;  // the events of the device's port
  std::uint32_t notify_index = 0;
  CompareFunction compare = nullptr;
};

// Whether the one chip of a fresh context starts out selected. The jobs
// select it themselves once the device is booted; the station and the debug
// dialog work on a selected chip from the start.
enum class FirstChip { unselected, selected };

// Owning storage for one device's buffers: 2 MiB transfer, 2 MiB read-back,
// the status area and the chip-select bytes, allocated once per port for the
// whole run. The transfer and read-back buffers are device memory, which the
// link hands to the device without copying the bulk data.
struct DeviceBuffers {
  platform::DeviceMemory transfer{wire::kTransferBufferSize};
  platform::DeviceMemory readback{wire::kTransferBufferSize};
  std::array<std::uint8_t, 16> status{};
  std::array<std::uint8_t, kMaxChips> chip_select{};

  // The one way to a context with buffers: a fresh record pointing at these
  // buffers with one chip listed, the chip-select bytes cleared and the
  // first one set when `first_chip` says so. Everything else is the
  // record's default.
  [[nodiscard]] DeviceContext new_context(FirstChip first_chip) {
    chip_select.fill(0);
    if (first_chip == FirstChip::selected) chip_select[0] = 1;
    DeviceContext context;
    context.transfer_buffer = transfer.data();
    context.readback_buffer = readback.data();
    context.status_buffer = status.data();
    context.chip_select = chip_select.data();
    context.chip_count = 1;
    return context;
  }
};

// Index of the first selected chip, the value of the chip field; empty when
// no chip is selected.
inline std::optional<std::uint8_t> first_selected_chip(const DeviceContext& context) {
  if (context.chip_select == nullptr) return std::nullopt;
  const std::size_t count = context.chip_count < kMaxChips ? context.chip_count : kMaxChips;
  for (std::size_t i = 0; i < count; ++i) {
    if (context.chip_select[i] != 0) return static_cast<std::uint8_t>(i);
  }
  return std::nullopt;
}

}  // namespace tarnbeck
