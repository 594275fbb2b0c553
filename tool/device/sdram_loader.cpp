/*
 * Loads data into device SDRAM block by block and starts code there. Each block and each start
 * gets its own OpenedDevice, so the handle is opened through the DeviceOpener and closed again
 * before the next block. store_block sends the bytes, then sets the address and length, issues the
 * RAM store request and reads one status record. The index-only overloads pass open_present_device
 * as the opener.
 */
#include "tool/device/sdram_loader.h"

#include <array>
#include <fstream>

#include "tool/device/discovery.h"
#include "tool/device/requests.h"
#include "wire/requests.h"
#include "wire/status_record.h"

namespace tarnbeck {

namespace {

// Closes the handle when the block is done, whatever happened.
class OpenedDevice {
 public:
  // An empty opener yields -1, so valid() is false and the destructor closes nothing.
  OpenedDevice(const DeviceOpener& open, int device_index) : handle_(open ? open(device_index) : -1) {}
  ~OpenedDevice() {
    if (handle_ >= 0) platform::device_close(handle_);
  }
  OpenedDevice(const OpenedDevice&) = delete;
  OpenedDevice& operator=(const OpenedDevice&) = delete;

  bool valid() const { return handle_ >= 0; }
  platform::DeviceHandle handle() const { return handle_; }

 private:
  platform::DeviceHandle handle_;
};

// The block goes out before SET_DATA_ADDRESS, SET_DATA_LENGTH and the RAM store request. The &&
// chain stops at the first failed step, and the later requests are not sent. Success needs the
// status record to be read; its contents are not examined.
bool store_block(platform::DeviceHandle handle, const std::uint8_t* block, std::size_t length,
                 std::uint32_t address) {
  std::array<std::uint8_t, wire::kStatusRecordSize> status;
  return platform::device_write(handle, block, length) && set_data_address(handle, address) == 1 &&
         set_data_length(handle, static_cast<std::uint32_t>(length)) == 1 &&
         ram_ops(handle, wire::kRamStoreBlock) == 1 && platform::device_read(handle, status.data(), status.size());
}

// Adds 3, then clears the low two bits: 5 becomes 8, 8 stays 8 and 0 stays 0.
std::size_t round_up_to_4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

}  // namespace

int load_sdram_block(const DeviceOpener& open, int device_index, const std::uint8_t* block, std::size_t length,
                     std::uint32_t address) {
  // Checked before opening, so an oversized block sends nothing.
  if (length > kSdramBlockSize) return -1;
  OpenedDevice device(open, device_index);
  if (!device.valid()) return -1;
  return store_block(device.handle(), block, length, address) ? 1 : -1;
}

int load_to_sdram(const DeviceOpener& open, int device_index, const std::filesystem::path& file,
                  std::uint32_t load_address) {
  std::ifstream in(file, std::ios::binary);
  std::error_code error;
  // The error_code overload keeps a missing file from throwing. Either failure ends the load
  // before any block is sent.
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  if (!in || error) return -1;

  // Example: 0x6005 bytes give 2 full blocks and a remainder of 5, which is sent padded to 8 bytes
  // at load_address + 0x6000. With 172 or more full blocks only 171 go out and the remainder is
  // dropped. With exactly 171 the remainder still follows.
  const std::uintmax_t full_blocks = size / kSdramBlockSize;
  const std::size_t blocks_to_send = full_blocks < kMaxSdramBlocks ? static_cast<std::size_t>(full_blocks)
                                                                   : kMaxSdramBlocks;
  const bool send_remainder = full_blocks <= kMaxSdramBlocks;
  const std::size_t remainder = static_cast<std::size_t>(size % kSdramBlockSize);

  std::array<std::uint8_t, kSdramBlockSize> block;
  std::uint32_t address = load_address;
  for (std::size_t i = 0; i < blocks_to_send; ++i) {
    // A read that comes up short of a full block ends the load here.
    if (!in.read(reinterpret_cast<char*>(block.data()), block.size())) return -1;
    if (load_sdram_block(open, device_index, block.data(), block.size(), address) != 1) return -1;
    address += kSdramBlockSize;
  }
  if (send_remainder && remainder != 0) {
    const std::size_t padded = round_up_to_4(remainder);
    // The array still holds the previous full block, so zeroing it makes the bytes past the
    // remainder, up to the padded length, go out as zeros.
    block.fill(0);
    if (!in.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(remainder))) return -1;
    if (load_sdram_block(open, device_index, block.data(), padded, address) != 1) return -1;
  }
  return 1;
}

int run_at(const DeviceOpener& open, int device_index, std::uint32_t entry) {
  OpenedDevice device(open, device_index);
  if (!device.valid()) return -1;
  // The request's own 1 or -1 is returned as the result.
  return prog_start2(device.handle(), entry);
}

namespace {

// Adapts open_device_by_index to the DeviceOpener signature.
platform::DeviceHandle open_present_device(int device_index) { return open_device_by_index(device_index); }

}  // namespace

int load_to_sdram(int device_index, const std::filesystem::path& file, std::uint32_t load_address) {
  return load_to_sdram(open_present_device, device_index, file, load_address);
}

int run_at(int device_index, std::uint32_t entry) { return run_at(open_present_device, device_index, entry); }

}  // namespace tarnbeck
