#pragma once
// A host side for the Kavix card tests: sector transfers tunnelled through a
// simulated device's SD operations (the card library's route: address 0,
// operation 12 or 13 with chip and mode 0), and the kit's vendor programs.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/sim/host.h"
#include "tests/support/scratch_directory.h"
#include "wire/nand_word.h"
#include "wire/requests.h"

namespace qvsim::test {

class TunnelHost {
 public:
  explicit TunnelHost(std::string_view path) : host_(path) {}
  bool is_open() const { return host_.is_open(); }
  Host& host() { return host_; }

  // Applies a hand-off record (all zero: only the card matters), as the tool
  // does before any media operation of stage two.
  bool configure() {
    const std::vector<std::uint8_t> record(92, 0);
    return host_.write(record) && host_.request(wire::QV6210_USB_IOCTL_CONFIGRATION, 1) && host_.status() == 0u;
  }
  bool sd_init(unsigned parameter = 3) {
    return host_.nand(wire::NAND_OP_SD_INIT, 0, parameter) && host_.status().has_value();
  }
  // Writes whole sectors; the status word (0 = written), nullopt when a request failed.
  std::optional<std::uint32_t> write(const std::vector<std::uint8_t>& data) {
    if (!host_.write(data) || !host_.request(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, 0) ||
        !host_.request(wire::QV6210_USB_IOCTL_SET_DATA_LENGTH, static_cast<std::uint32_t>(data.size() / 512)) ||
        !host_.nand(wire::NAND_OP_SD_WRITE))
      return std::nullopt;
    return host_.status();
  }
  std::optional<std::vector<std::uint8_t>> read(unsigned sectors = 1) {
    if (!host_.request(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, 0) ||
        !host_.request(wire::QV6210_USB_IOCTL_SET_DATA_LENGTH, sectors) || !host_.nand(wire::NAND_OP_SD_READ))
      return std::nullopt;
    return host_.read(std::size_t{sectors} * 512);
  }

 private:
  Host host_;
};

// The vendor program folder of the factory kit in the source tree.
inline std::filesystem::path kit_vendor_folder() {
  const char* source = std::getenv("TARNBECK_SOURCE_DIR");
  return std::filesystem::path(source ? source : ".") / "factory-kit/tool_cfg/Kavix/CardFw/Vendor";
}

using test_support::file_bytes;

// A one-sector command: `bytes` from byte 0, zeros after.
inline std::vector<std::uint8_t> command_sector(std::initializer_list<std::uint8_t> bytes) {
  std::vector<std::uint8_t> sector(512, 0);
  std::copy(bytes.begin(), bytes.end(), sector.begin());
  return sector;
}

}  // namespace qvsim::test
