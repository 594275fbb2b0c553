/*
 * Gives the tests a host side of the device link. Host opens one path and closes that handle on
 * destruction; copying is deleted so the handle is closed only once. Each request sends a 512-byte
 * control buffer with the little-endian argument in its first four bytes, and keeps the 512-byte
 * answer for cpu_info and last_answer. Bulk data and 8-byte status records go through device_write
 * and device_read. The free helpers build repeatable data and a hand-off record, and run the boot
 * sequence that ends in configuration.
 */
#pragma once
// A minimal host side for the simulator tests: requests, bulk data and status
// records over the device link, the way the tool sends them.

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/device_link.h"
#include "wire/requests.h"

namespace qvsim::test {

class Host {
 public:
  // device_open writes its error into open_error_. This works only because open_error_ is declared
  // before handle_: members are initialised in declaration order. The other way round, the "= 0"
  // initialiser would run afterwards and wipe the error.
  explicit Host(std::string_view path) : handle_(platform::device_open(path, &open_error_)) {}
  ~Host() {
    // Only a handle that actually opened is closed.
    if (handle_ != platform::invalid_device_handle) platform::device_close(handle_);
  }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  bool is_open() const { return handle_ != platform::invalid_device_handle; }
  int open_error() const { return open_error_; }
  platform::DeviceHandle handle() const { return handle_; }

  bool request(std::uint32_t code, std::uint32_t argument = 0) {
    std::array<std::uint8_t, 512> in{}, out{};
    // The argument is split least significant byte first, so 0x80C00000 becomes 00 00 C0 80.
    in[0] = static_cast<std::uint8_t>(argument);
    in[1] = static_cast<std::uint8_t>(argument >> 8);
    in[2] = static_cast<std::uint8_t>(argument >> 16);
    in[3] = static_cast<std::uint8_t>(argument >> 24);
    const bool ok = platform::device_control(handle_, code, in.data(), out.data());
    // The answer is kept even when the call failed, so last_answer then shows whatever the out
    // buffer holds.
    last_answer_ = out;
    return ok;
  }

  bool nand(unsigned operation, unsigned chip = 0, unsigned mode = 0) {
    // operation sits in bits 0..7, chip from bit 8 and mode from bit 12. For example, operation 2,
    // chip 1, mode 3 gives 0x3102.
    return request(wire::QV6210_USB_IOCTL_NAND_OPS, operation | chip << 8 | mode << 12);
  }

  // GET_CPU_INFO's 8-character answer, or nullopt when the request failed.
  std::optional<std::string> cpu_info() {
    if (!request(wire::QV6210_USB_IOCTL_GET_CPU_INFO)) return std::nullopt;
    // Takes exactly the first 8 answer bytes, including any zero bytes among them.
    return std::string(reinterpret_cast<const char*>(last_answer_.data()), 8);
  }

  bool write(const std::vector<std::uint8_t>& data) { return platform::device_write(handle_, data.data(), data.size()); }

  std::optional<std::vector<std::uint8_t>> read(std::size_t size) {
    std::vector<std::uint8_t> data(size);
    if (!platform::device_read(handle_, data.data(), size)) return std::nullopt;
    return data;
  }

  // The status word of the next 8-byte status record.
  std::optional<std::uint32_t> status() {
    std::uint8_t record[8];
    // The whole 8-byte record is consumed. Only its first four bytes, read little-endian, are
    // returned.
    if (!platform::device_read(handle_, record, 8)) return std::nullopt;
    return static_cast<std::uint32_t>(record[0]) | static_cast<std::uint32_t>(record[1]) << 8 |
           static_cast<std::uint32_t>(record[2]) << 16 | static_cast<std::uint32_t>(record[3]) << 24;
  }

  const std::array<std::uint8_t, 512>& last_answer() const { return last_answer_; }

 private:
  int open_error_ = 0;
  platform::DeviceHandle handle_;
  std::array<std::uint8_t, 512> last_answer_{};
};

// Gives the same bytes for the same size and seed. Each byte is bits 16..23 of a linear
// congruential state, which is advanced before each byte.
inline std::vector<std::uint8_t> pattern(std::size_t size, std::uint8_t seed = 1) {
  std::vector<std::uint8_t> data(size);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& b : data) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 16);
  }
  return data;
}

}  // namespace qvsim::test

namespace qvsim::test {

// Little-endian 32-bit store, for building records and pieces.
inline void put_le32(std::uint8_t* p, std::uint32_t v) {
  // Same layout as the argument bytes in Host::request.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A 92-byte hand-off record carrying a NAND geometry (the rest zero).
inline std::vector<std::uint8_t> handoff_record(std::uint32_t page, std::uint32_t pages_per_block,
                                                std::uint32_t spare, std::uint32_t force_erase = 0) {
  // Page size goes at byte 12, pages per block at 16, force_erase at 20 and spare at 28. Every
  // other byte of the 92 stays zero.
  std::vector<std::uint8_t> record(92, 0);
  put_le32(record.data() + 12, page);
  put_le32(record.data() + 16, pages_per_block);
  put_le32(record.data() + 20, force_erase);
  put_le32(record.data() + 28, spare);
  return record;
}

// Boots a device the tool's way (both stages) and applies `record`.
inline bool boot_and_configure(Host& host, std::uint32_t stage_one_address,
                               const std::vector<std::uint8_t>& record) {
  // The && chain stops at the first failing step, so no later request is sent after a failure.
  // Stage one is loaded and started at stage_one_address. Stage two is loaded at stage_two, and
  // the caches are flushed before it starts. The record is written before the configuration
  // request. A failed status read gives nullopt, which does not equal 0, so the function then
  // returns false.
  constexpr std::uint32_t stage_two = 0x80C00000;
  return host.cpu_info() && host.request(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, stage_one_address) &&
         host.write(pattern(64)) && host.request(wire::QV6210_USB_IOCTL_PROG_START1, stage_one_address) &&
         host.request(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, stage_two) && host.write(pattern(64)) &&
         host.request(wire::QV6210_USB_IOCTL_FLUSH_CACHES) && host.request(wire::QV6210_USB_IOCTL_PROG_START2, stage_two) &&
         host.write(record) && host.request(wire::QV6210_USB_IOCTL_CONFIGRATION, 1) && host.status() == 0u;
}

}  // namespace qvsim::test
