/*
 * Computes the CID register's CRC7, patches the register from a card information block, and
 * rewrites the CID file: it reads 15 bytes into a zeroed 512-byte buffer, patches them and writes
 * all 512 back. Callers serialise on lock_cid_file's single static mutex.
 */
#include "tool/jobs/cards/cid.h"

#include <array>
#include <fstream>
#include <mutex>

#include "platform/message_box.h"

namespace tarnbeck {

std::uint8_t crc7(std::span<const std::uint8_t> bytes) {
  std::uint8_t crc = 0;  // 7 bits, kept in bits 0-6
  for (const std::uint8_t byte : bytes) {
    for (int bit = 7; bit >= 0; --bit) {
      // The feedback bit is the CRC's top bit XOR the message bit; the shift and mask drop that
      // top bit, and 0x09 applies the x^3 + 1 taps.
      const bool feedback = (((crc >> 6) ^ (byte >> bit)) & 1u) != 0;
      crc = static_cast<std::uint8_t>((crc << 1) & 0x7Fu);
      if (feedback) crc ^= 0x09u;
    }
  }
  return crc;
}

void patch_cid(std::span<std::uint8_t, 16> cid, const CardInfoBlock& block) {
  cid[0] = block[15];
  if (block[17] == kCidLayoutSd) {
    for (std::size_t i = 0; i < 4; ++i) cid[9 + i] = block[24 + i];
  } else if (block[17] == kCidLayoutMmc) {
    for (std::size_t i = 0; i < 4; ++i) cid[10 + i] = block[25 + i];
  }
  // The CRC covers bytes 0-14 only; for example, a CRC of 0x2A gives byte 15 = 0x55.
  cid[15] = static_cast<std::uint8_t>(crc7(cid.first<15>()) << 1 | 1u);
}

std::unique_lock<std::mutex> lock_cid_file() {
  static std::mutex mutex;
  return std::unique_lock<std::mutex>(mutex);
}

void update_cid_file(const std::filesystem::path& folder, const CardInfoBlock& block) {
  const std::filesystem::path path = folder / kCidFileName;
  // The buffer is zero-initialised, so bytes 16-511, and any of 0-14 a short file lacks, are
  // written back as zeros.
  std::array<std::uint8_t, kCidFileSize> content{};
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      platform::message_box("open file: You_Parameter_CID.bin fail please try again !");
      return;
    }
    in.read(reinterpret_cast<char*>(content.data()), 15);
  }
  patch_cid(std::span<std::uint8_t, 16>(content.data(), 16), block);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
  if (!out) platform::message_box("open file: You_Parameter_CID.bin  fail please try again !");
}

}  // namespace tarnbeck
