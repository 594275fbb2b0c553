#pragma once
// A USB card reader as the operating system shows it: a disk that takes SCSI
// commands through the device link's device_scsi, with a card behind it.
// Served: TEST UNIT READY, REQUEST SENSE, INQUIRY, READ CAPACITY(10),
// READ(10) and WRITE(10) (the transfer length must match the data phase).
// Anything else answers CHECK CONDITION (status 2) with the sense key
// ILLEGAL REQUEST; a failed card transfer answers CHECK CONDITION with
// MEDIUM ERROR. Control requests and plain reads and writes are refused: a
// reader is no boot device.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/device_link.h"
#include "sim/card.h"
#include "sim/trace.h"

namespace qvsim {

class CardReader final : public platform::DeviceEndpoint {
 public:
  CardReader(std::shared_ptr<Card> card, std::uint64_t sector_count, std::string name = "reader");

  void set_trace(std::shared_ptr<TraceSink> trace);
  void unplug();

  bool open(int* system_error) override;
  bool control(std::uint32_t, const std::uint8_t*, std::uint8_t*) override { return false; }
  bool write(const void*, std::size_t) override { return false; }
  bool read(void*, std::size_t) override { return false; }
  bool scsi(const std::uint8_t* cdb, std::size_t cdb_length, void* data, std::size_t data_length, bool data_in,
            std::uint8_t* scsi_status) override;

  const std::shared_ptr<Card>& card() const { return card_; }

 private:
  std::uint8_t execute(const std::uint8_t* cdb, std::size_t cdb_length, std::uint8_t* data, std::size_t data_length,
                       bool data_in, RequestRecord& record);
  std::uint8_t check_condition(std::uint8_t sense_key, std::uint8_t asc);

  std::shared_ptr<Card> card_;
  const std::uint64_t sector_count_;
  const std::string name_;
  std::mutex mutex_;
  bool plugged_ = true;
  std::uint64_t sequence_ = 0;
  std::uint8_t sense_key_ = 0, sense_code_ = 0;
  std::shared_ptr<TraceSink> trace_;
};

}  // namespace qvsim
