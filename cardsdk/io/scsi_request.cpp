/*
 * Builds the READ(10) and WRITE(10) pass-through request and serialises it into the 80-byte block
 * the driver reads. make_rw10_request fills a ScsiRequestBlock with direction, byte length, buffer
 * and command block. bytes() then lays every field out at fixed little-endian offsets, with the
 * command block and the sense area copied behind the header.
 */
#include "cardsdk/io/scsi_request.h"

#include <cstdint>
#include <cstring>

#include "cardsdk/io/disk_io.h"

namespace plessa {

namespace {

// Little-endian: the low byte goes first.
void put_le16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

void put_le32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

ScsiCommandBlock make_rw10_command(std::uint8_t operation, std::uint32_t lba, std::uint32_t count) {
  // The LBA is stored big-endian in bytes 2 to 5. Only the low byte of count is encoded, in byte
  // 8, and byte 7 stays 0.
  return {operation,
          0,
          static_cast<std::uint8_t>(lba >> 24),
          static_cast<std::uint8_t>(lba >> 16),
          static_cast<std::uint8_t>(lba >> 8),
          static_cast<std::uint8_t>(lba),
          0,
          0,
          static_cast<std::uint8_t>(count),
          0};
}

ScsiRequestBlock make_rw10_request(std::uint8_t operation, std::uint32_t lba, std::uint32_t count, void* buffer,
                                   std::uint8_t sense_info_length) {
  ScsiRequestBlock request;
  request.sense_info_length = sense_info_length;
  // Any operation other than READ(10) is marked host to device.
  request.data_in = operation == kScsiRead10 ? 1 : 0;
  // The byte length is the sector count times the sector size.
  request.data_transfer_length = count * static_cast<std::uint32_t>(kSectorSize);
  request.data_buffer = buffer;
  const ScsiCommandBlock command = make_rw10_command(operation, lba, count);
  std::memcpy(request.cdb.data(), command.data(), command.size());
  return request;
}

std::array<std::uint8_t, kScsiRequestBlockSize> ScsiRequestBlock::bytes() const {
  // Zero-initialised, so bytes 9 to 11 and 44 to 47 stay 0 as padding.
  std::array<std::uint8_t, kScsiRequestBlockSize> block{};
  put_le16(&block[0], length);
  block[2] = scsi_status;
  block[3] = path_id;
  block[4] = target_id;
  block[5] = lun;
  block[6] = cdb_length;
  block[7] = sense_info_length;
  block[8] = data_in;
  put_le32(&block[12], data_transfer_length);
  put_le32(&block[16], timeout_seconds);
  put_le32(&block[20], static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(data_buffer)));
  put_le32(&block[24], sense_info_offset);
  std::memcpy(&block[28], cdb.data(), cdb.size());
  std::memcpy(&block[kScsiSenseOffset], sense.data(), sense.size());
  return block;
}

}  // namespace plessa
