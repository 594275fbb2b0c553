#pragma once
// The media behind a device's stage two (its NAND flash and its SD card) and
// the NAND_OPS operations the stage-two program serves on them. The device
// keeps the request protocol (state, bulk input, answer and status record);
// this class keeps what the media and their operations remember.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/card.h"
#include "sim/chip.h"
#include "sim/device_clock.h"
#include "sim/faults.h"
#include "sim/trace.h"
#include "wire/nand_word.h"

namespace qvsim {

class NandFlash;

// Where an operation's answer goes: the device's output, read by the host.
class MediaAnswer {
 public:
  // Starts an answer of `data_size` bytes; the operation fills them.
  virtual std::uint8_t* begin(std::size_t data_size) = 0;
  // Ends it with the 8-byte status record.
  virtual void finish(std::uint32_t status) = 0;
  // Ends it without a status record (SD reads).
  virtual void finish_without_status() = 0;
  // Throws away an answer begun but not given.
  virtual void drop() = 0;

 protected:
  ~MediaAnswer() = default;
};

// One NAND_OPS request as the media see it.
struct MediaRequest {
  wire::NandOpWord word;
  std::uint32_t address = 0;  // SET_DATA_ADDRESS
  std::uint32_t length = 0;   // SET_DATA_LENGTH
  const std::vector<std::uint8_t>& input;  // the bulk data the request took
  // The hand-off record the device was configured with.
  const std::optional<std::array<std::uint8_t, 92>>& record;
  FaultPlan& faults;
  DeviceClock& clock;
  RequestRecord& trace;
  MediaAnswer& answer;

  // Refuses as a breach of the device contract: notes why and marks it.
  void breach(std::string note) {
    trace.note = std::move(note);
    trace.breach = true;
  }
};

class StageTwoMedia {
 public:
  explicit StageTwoMedia(Chip chip) : chip_(chip) {}

  void attach_nand(std::shared_ptr<NandFlash> nand) { nand_ = std::move(nand); }
  void attach_card(std::shared_ptr<Card> card) { card_ = std::move(card); }
  const std::shared_ptr<NandFlash>& nand() const { return nand_; }
  const std::shared_ptr<Card>& card() const { return card_; }

  // Serves one operation; false when it is not accepted (the control call fails).
  bool serve(MediaRequest& r);
  // The device was reset or started a new stage two: a read no longer
  // follows a program.
  void forget_last_program() { last_program_status_.reset(); }

  std::optional<std::int64_t> clock_seconds() const { return clock_seconds_; }  // last NAND_OP_SET_CLOCK
  unsigned format_count() const { return format_count_; }

 private:
  struct NandGeometry {
    std::uint32_t page;
    std::uint32_t spare;
    std::uint32_t pages_per_block;
  };
  NandGeometry nand_geometry(const MediaRequest& r) const;
  bool chip_present(MediaRequest& r, const wire::NandOpWord& word);
  static CardRequest card_request(const MediaRequest& r);
  bool op_read_id(MediaRequest& r, const wire::NandOpWord& word);
  bool op_read_id_tail(MediaRequest& r, const wire::NandOpWord& word);
  bool op_mark_bad(MediaRequest& r);
  bool op_erase(MediaRequest& r, const wire::NandOpWord& word);
  bool op_read(MediaRequest& r, const wire::NandOpWord& word);
  bool op_program(MediaRequest& r, const wire::NandOpWord& word);
  std::uint32_t program_pages(MediaRequest& r, const NandGeometry& g, std::size_t unit, unsigned mode,
                              std::size_t piece);
  bool op_set_clock(MediaRequest& r);
  bool op_format(MediaRequest& r, const wire::NandOpWord& word);
  bool op_sd_init(MediaRequest& r);
  bool op_sd_write(MediaRequest& r);
  bool op_sd_read(MediaRequest& r);
  bool op_open_card(MediaRequest& r);
  bool op_card_info(MediaRequest& r);
  // Appends what the card tells of its last operation to the trace note.
  void add_card_note(MediaRequest& r);

  const Chip chip_;
  std::shared_ptr<NandFlash> nand_;
  std::shared_ptr<Card> card_;
  std::optional<std::int64_t> clock_seconds_;
  // The word the last program answered, repeated by the read-back after it.
  std::optional<std::uint32_t> last_program_status_;
  unsigned program_count_ = 0;
  unsigned format_count_ = 0;
  std::vector<std::uint8_t> page_buffer_;
};

}  // namespace qvsim
