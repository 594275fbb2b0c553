/*
 * Serves a simulated card reader's SCSI commands over the device link, answering from one Card and
 * a sector count fixed at construction. scsi() takes the mutex, builds a RequestRecord, lets
 * execute() decode the CDB and run the transfer against the card, then adds the card's note and
 * hands the record to the trace sink if one is set. Failed commands leave a sense key and code
 * that the next REQUEST SENSE reports and clears.
 */
#include "sim/card_reader.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace qvsim {
namespace {

constexpr std::uint8_t status_good = 0x00;
constexpr std::uint8_t status_check_condition = 0x02;
constexpr std::uint8_t sense_illegal_request = 0x05;
constexpr std::uint8_t sense_medium_error = 0x03;
constexpr std::uint8_t asc_invalid_opcode = 0x20;
constexpr std::uint8_t asc_invalid_field = 0x24;
constexpr std::uint8_t asc_lba_out_of_range = 0x21;
constexpr std::uint8_t asc_unrecovered_read = 0x11;
constexpr std::uint8_t asc_write_error = 0x0C;

// Reads four bytes as a big-endian value, the byte order of CDB fields.
std::uint32_t be32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

void put_be32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// Gives the trace label for an opcode; unknown opcodes are labelled plainly as SCSI, though
// execute() refuses them.
const char* command_name(std::uint8_t opcode) {
  switch (opcode) {
    case 0x00: return "TEST_UNIT_READY";
    case 0x03: return "REQUEST_SENSE";
    case 0x12: return "INQUIRY";
    case 0x25: return "READ_CAPACITY_10";
    case 0x28: return "READ_10";
    case 0x2A: return "WRITE_10";
    default: return "SCSI";
  }
}

}  // namespace

CardReader::CardReader(std::shared_ptr<Card> card, std::uint64_t sector_count, std::string name)
    : card_(std::move(card)), sector_count_(sector_count), name_(std::move(name)) {}

void CardReader::set_trace(std::shared_ptr<TraceSink> trace) {
  std::lock_guard lock(mutex_);
  trace_ = std::move(trace);
}

void CardReader::unplug() {
  std::lock_guard lock(mutex_);
  plugged_ = false;
}

// Once unplugged, fails with the not-found device error; the error pointer may be null.
bool CardReader::open(int* system_error) {
  std::lock_guard lock(mutex_);
  if (!plugged_ && system_error) *system_error = platform::device_error_file_not_found;
  return plugged_;
}

bool CardReader::scsi(const std::uint8_t* cdb, std::size_t cdb_length, void* data, std::size_t data_length,
                      bool data_in, std::uint8_t* scsi_status) {
  std::lock_guard lock(mutex_);
  // An unplugged reader returns false without touching the status, the sequence or the trace.
  if (!plugged_) return false;
  RequestRecord record;
  record.device = name_;
  record.sequence = ++sequence_;
  record.request = command_name(cdb[0]);
  record.code = cdb[0];
  *scsi_status = execute(cdb, cdb_length, static_cast<std::uint8_t*>(data), data_length, data_in, record);
  // The card's note follows any note execute() wrote, joined by a semicolon.
  if (std::string note = card_->take_note(); !note.empty()) {
    if (!record.note.empty()) record.note += "; ";
    record.note += note;
  }
  record.status = *scsi_status;
  if (trace_) trace_->record(record);
  return true;
}

// Keeps the sense key and code until the next REQUEST SENSE reports them.
std::uint8_t CardReader::check_condition(std::uint8_t sense_key, std::uint8_t asc) {
  sense_key_ = sense_key;
  sense_code_ = asc;
  return status_check_condition;
}

std::uint8_t CardReader::execute(const std::uint8_t* cdb, std::size_t cdb_length, std::uint8_t* data,
                                 std::size_t data_length, bool data_in, RequestRecord& record) {
  const std::uint8_t opcode = cdb[0];
  switch (opcode) {
    case 0x00: return status_good;
    case 0x03: {  // REQUEST SENSE: fixed format
      // The sense key sits at byte 2 and the additional sense code at byte 12; the copy is cut to
      // the host's buffer.
      std::uint8_t sense[18] = {0x70, 0, sense_key_, 0, 0, 0, 0, 10, 0, 0, 0, 0, sense_code_, 0, 0, 0, 0, 0};
      if (data_in) std::memcpy(data, sense, std::min(data_length, sizeof sense));
      // Cleared even when nothing was copied, so each error is reported at most once.
      sense_key_ = sense_code_ = 0;
      return status_good;
    }
    case 0x12: {  // INQUIRY: a direct-access, removable device
      std::uint8_t inquiry[36] = {0x00, 0x80, 0x04, 0x02, 31};
      std::memcpy(inquiry + 8, "QVSIM   ", 8);
      std::memcpy(inquiry + 16, "Card Reader     ", 16);
      std::memcpy(inquiry + 32, "1.00", 4);
      if (data_in) std::memcpy(data, inquiry, std::min(data_length, sizeof inquiry));
      return status_good;
    }
    case 0x25: {  // READ CAPACITY(10)
      if (!data_in || data_length < 8) return check_condition(sense_illegal_request, asc_invalid_field);
      // Reports the last LBA, not the count: 1000 sectors give 999, an empty card gives 0, and
      // anything past 32 bits is capped.
      const std::uint64_t last = sector_count_ ? sector_count_ - 1 : 0;
      put_be32(data, static_cast<std::uint32_t>(std::min<std::uint64_t>(last, 0xFFFFFFFF)));
      put_be32(data + 4, static_cast<std::uint32_t>(sector_size));
      return status_good;
    }
    case 0x28:
    case 0x2A: {
      if (cdb_length < 10) return check_condition(sense_illegal_request, asc_invalid_field);
      const std::uint32_t lba = be32(cdb + 2);
      // Transfer length in sectors from CDB bytes 7-8, e.g. 0x01 0x00 gives 256.
      const std::uint32_t count = static_cast<std::uint32_t>(cdb[7]) << 8 | cdb[8];
      record.argument = lba;
      const bool reading = opcode == 0x28;
      // The direction must match the opcode and the buffer must hold exactly count sectors.
      if (data_in != reading || data_length != std::size_t{count} * sector_size)
        return check_condition(sense_illegal_request, asc_invalid_field);
      // Summed in 64 bits so a large LBA cannot wrap: with 1000 sectors, LBA 990 and count 20
      // reach 1010 and are refused.
      if (std::uint64_t{lba} + count > sector_count_)
        return check_condition(sense_illegal_request, asc_lba_out_of_range);
      const CardRequest request{0, 0, lba, count};
      if (reading) {
        record.data_out = data_length;
        if (!card_->read(request, std::span(data, data_length)))
          return check_condition(sense_medium_error, asc_unrecovered_read);
        // The digest is only computed when a trace sink will receive it.
        if (trace_) record.data_out_digest = fnv1a64(data, data_length);
        return status_good;
      }
      record.data_in = data_length;
      if (trace_) record.data_in_digest = fnv1a64(data, data_length);
      if (card_->write(request, std::span<const std::uint8_t>(data, data_length)) != 0)
        return check_condition(sense_medium_error, asc_write_error);
      return status_good;
    }
    default: return check_condition(sense_illegal_request, asc_invalid_opcode);
  }
}

}  // namespace qvsim
