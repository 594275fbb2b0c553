#pragma once
// A simulated device in USB boot mode: the boot ROM, the two stage programs
// and the media behind stage two, reached through the device link.
//
// States: boot ROM -> (PROG_START1) stage one -> (FLUSH_CACHES, PROG_START2)
// stage two; RAM_OPS 1 resets to the boot ROM from any state.
//
// Bulk data: every write appends to the device's input; the next request that
// takes data (PROG_START1/2, RAM_OPS, CONFIGRATION, NAND_OPS) consumes all of
// it, whether it uses it or not; GET_CPU_INFO, SET_DATA_ADDRESS/LENGTH and
// FLUSH_CACHES leave it alone. Reads take from the device's output, which a
// request fills with its data and then its 8-byte status record. The host
// must read all of it before its next request: a request (other than the
// reset) that finds output left unread is refused and the stale output
// dropped. A read of more bytes than the output holds fails and takes nothing.
//
// Refusals for requests the contract does not allow are marked as breaches
// in the trace (RequestRecord::breach); injected faults and the flash's own
// condition are noted but are no breach.
//
// Request rules (a request outside them is not accepted: the call fails):
//  boot ROM:  GET_CPU_INFO (the chip's ROM answer), SET_DATA_ADDRESS, writes
//             of at most 16,384 bytes in all, PROG_START1 at the chip's
//             stage-one address = the set address, with an image written;
//  stage one: GET_CPU_INFO (still the ROM's answer), SET_DATA_ADDRESS,
//             SET_DATA_LENGTH, writes up to 2 MiB, FLUSH_CACHES, PROG_START1
//             (runs a new stage one), PROG_START2 at the set address with an
//             image written and the caches flushed after it (a write after
//             the flush needs a new flush); the boot ROM refuses FLUSH_CACHES;
//  stage two: GET_CPU_INFO ("Boot" + model), SET_DATA_ADDRESS/LENGTH,
//             FLUSH_CACHES, writes up to 2 MiB, PROG_START2 (runs loaded code;
//             the simulated stage two keeps serving), CONFIGRATION(1) with
//             exactly the 92-byte record (status 0), RAM_OPS 0 storing the
//             first `length` bytes of the written block at the set address
//             (status 0; fewer bytes written than `length` is refused),
//             NAND_OPS only after a CONFIGRATION (served by the media behind
//             stage two, stage_two_media.cpp);
//  any state: RAM_OPS 1 (reset to the boot ROM; no status record).

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/device_link.h"
#include "sim/card.h"
#include "sim/chip.h"
#include "sim/device_clock.h"
#include "sim/faults.h"
#include "sim/stage_two_media.h"
#include "sim/trace.h"
#include "wire/nand_word.h"

namespace qvsim {

enum class SocState { boot_rom, stage_one, stage_two };

class SocDevice final : public platform::DeviceEndpoint {
 public:
  explicit SocDevice(Chip chip, std::string name = "device");
  ~SocDevice() override;

  // Media behind stage two (either may be absent). Set before use.
  void attach_nand(std::shared_ptr<NandFlash> nand);
  void attach_card(std::shared_ptr<Card> card);
  std::shared_ptr<NandFlash> nand() const;
  std::shared_ptr<Card> card() const;

  void set_faults(FaultPlan faults);
  void set_trace(std::shared_ptr<TraceSink> trace);
  void set_timing(Timing timing);
  // Called (outside the device's lock) after each reset request.
  void set_reset_listener(std::function<void()> listener);
  // Called (outside the device's lock) when a disconnect fault takes the
  // device away, so that its port can drop its Linked state.
  void set_gone_listener(std::function<void()> listener);

  // A device whose stage two already runs (GET_CPU_INFO answers "Boot...");
  // nothing was downloaded. Without a record it still waits for
  // CONFIGRATION before it serves its media; with one, that record was
  // applied before (a test's device that needs no boot).
  void start_in_stage_two(std::optional<std::array<std::uint8_t, 92>> applied_record = std::nullopt);

  // The device goes away: every later call fails and opening is refused.
  void unplug();
  bool plugged() const;

  // platform::DeviceEndpoint
  bool open(int* system_error) override;
  bool control(std::uint32_t code, const std::uint8_t* in512, std::uint8_t* out512) override;
  bool write(const void* data, std::size_t size) override;
  bool read(void* data, std::size_t size) override;
  bool scsi(const std::uint8_t* cdb, std::size_t cdb_length, void* data, std::size_t data_length, bool data_in,
            std::uint8_t* scsi_status) override;

  // What happened, for tests and the simulator's output.
  Chip chip() const { return chip_; }
  const std::string& name() const { return name_; }
  SocState state() const;
  bool configured() const;                       // a hand-off record was applied since the last reset
  std::vector<std::uint8_t> stage_one_image() const;  // last image started with PROG_START1
  std::uint32_t stage_one_address() const;
  std::vector<std::uint8_t> stage_two_image() const;  // last image started as stage two
  std::uint32_t stage_two_address() const;
  std::optional<std::array<std::uint8_t, 92>> handoff_record() const;  // last record applied
  std::optional<std::uint32_t> last_started_entry() const;  // last PROG_START2 in stage two
  // Every block stored with RAM_OPS 0, in order.
  struct RamBlock {
    std::uint32_t address;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<RamBlock> ram_blocks() const;
  // SDRAM contents stored with RAM_OPS 0; bytes never stored read as 0.
  std::vector<std::uint8_t> sdram(std::uint32_t address, std::size_t length) const;
  unsigned reset_count() const;
  std::uint64_t request_count() const;
  std::optional<std::int64_t> clock_seconds() const;  // last NAND_OP_SET_CLOCK value
  unsigned format_count() const;                      // NAND format operations served
  // Modelled time (see device_clock.h): the work done so far, and when the
  // first request arrived.
  std::chrono::nanoseconds modelled_busy() const;
  std::chrono::nanoseconds modelled_late() const;
  std::chrono::nanoseconds modelled_late_not_made_good() const;
  std::optional<DeviceClock::Clock::time_point> first_request_time() const;

 private:
  struct Request {
    std::uint32_t code;
    std::uint32_t argument;
    std::uint8_t* out512;
    RequestRecord record;
    bool reset_happened = false;
  };
  bool handle(Request& r);
  bool handle_boot_rom(Request& r);
  bool handle_stage_one(Request& r);
  bool handle_stage_two(Request& r);
  bool prog_start1(Request& r);
  bool prog_start2_from_stage_one(Request& r);
  bool configuration(Request& r);
  bool ram_ops(Request& r);
  void reset(Request& r);
  bool nand_ops(Request& r);
  bool injected_failure(Request& r);
  // Refuses as a breach of the device contract: notes why and marks it.
  static void breach(Request& r, std::string note);
  void take_input(Request& r);
  std::uint8_t* begin_output(Request& r, std::size_t data_size);
  void finish_output(Request& r, std::uint32_t status);
  void finish_output_without_status(Request& r);
  void answer_cpu_info(std::uint8_t* out512) const;
  void store_sdram(std::uint32_t address, const std::uint8_t* data, std::size_t size);

  // The answer of a media operation goes to the device's output.
  class OutputAnswer;

  const Chip chip_;
  const std::string name_;
  mutable std::mutex mutex_;
  std::atomic<bool> plugged_{true};

  SocState state_ = SocState::boot_rom;
  std::uint32_t address_ = 0;
  std::uint32_t length_ = 0;
  std::vector<std::uint8_t> input_;
  std::vector<std::uint8_t> output_;
  std::size_t output_read_ = 0;
  bool caches_flushed_ = false;
  bool configured_ = false;
  std::vector<std::uint8_t> stage_one_image_;
  std::uint32_t stage_one_address_ = 0;
  std::vector<std::uint8_t> stage_two_image_;
  std::uint32_t stage_two_address_ = 0;
  std::optional<std::array<std::uint8_t, 92>> handoff_;
  std::optional<std::uint32_t> last_started_entry_;
  std::map<std::uint32_t, std::vector<std::uint8_t>> sdram_pages_;
  std::vector<RamBlock> ram_blocks_;  // 4 KiB pages by base address
  unsigned reset_count_ = 0;
  std::uint64_t request_count_ = 0;
  std::map<std::pair<std::uint32_t, unsigned>, unsigned> request_occurrences_;

  StageTwoMedia media_;
  FaultPlan faults_;
  std::shared_ptr<TraceSink> trace_;
  DeviceClock model_clock_;
  std::function<void()> reset_listener_;
  std::function<void()> gone_listener_;
};

}  // namespace qvsim
