/*
 * Simulates the USB boot device's side of the link: each control request passes through control(),
 * which numbers and traces it, then handle(), which checks injected faults, serves the reset,
 * refuses a request while output waits unread, and hands the rest to the handler for the current
 * state. Bulk writes accumulate in input_ until a data-taking request consumes it; answers go to
 * output_ as data plus status record and are drained by read(). Every entry point and getter takes
 * mutex_, except the plugged_ checks, which use the atomic flag, and the listeners, which run
 * after the lock is released.
 */
#include "sim/soc_device.h"
#include "wire/handoff_record.h"
#include "wire/requests.h"
#include "wire/status_record.h"

#include <algorithm>
#include <cstring>


namespace qvsim {

namespace {

// SDRAM is kept as sparse 4 KiB pages keyed by page base address; a page is allocated only when
// first written.
constexpr std::uint32_t sdram_page_size = 0x1000;

// The request argument is the little-endian word in the first four bytes of the 512-byte input,
// e.g. bytes 01 02 00 00 give 0x201.
std::uint32_t read_le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void write_le32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

// Only requests named here leave the pending bulk input untouched; every other code, including
// unknown ones, counts as taking data.
bool takes_data(std::uint32_t code) {
  return code != wire::QV6210_USB_IOCTL_GET_CPU_INFO && code != wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS && code != wire::QV6210_USB_IOCTL_SET_DATA_LENGTH &&
         code != wire::QV6210_USB_IOCTL_FLUSH_CACHES;
}

}  // namespace

// Unknown codes get their hex value, e.g. 0x1234 gives "0x1234"; 16 bytes fit "0x", eight hex
// digits and the terminator.
std::string request_name(std::uint32_t code) {
  switch (code) {
    case wire::QV6210_USB_IOCTL_GET_CPU_INFO: return "GET_CPU_INFO";
    case wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS: return "SET_DATA_ADDRESS";
    case wire::QV6210_USB_IOCTL_SET_DATA_LENGTH: return "SET_DATA_LENGTH";
    case wire::QV6210_USB_IOCTL_FLUSH_CACHES: return "FLUSH_CACHES";
    case wire::QV6210_USB_IOCTL_PROG_START1: return "PROG_START1";
    case wire::QV6210_USB_IOCTL_PROG_START2: return "PROG_START2";
    case wire::QV6210_USB_IOCTL_NOR_OPS: return "NOR_OPS";
    case wire::QV6210_USB_IOCTL_NAND_OPS: return "NAND_OPS";
    case wire::QV6210_USB_IOCTL_RAM_OPS: return "RAM_OPS";
    case wire::QV6210_USB_IOCTL_CONFIGRATION: return "CONFIGRATION";
    default: {
      char text[16];
      std::snprintf(text, sizeof text, "0x%X", code);
      return text;
    }
  }
}

// The media behind stage two are built for the same chip as the device.
SocDevice::SocDevice(Chip chip, std::string name) : chip_(chip), name_(std::move(name)), media_(chip) {}

SocDevice::~SocDevice() = default;

void SocDevice::attach_nand(std::shared_ptr<NandFlash> nand) {
  std::lock_guard lock(mutex_);
  media_.attach_nand(std::move(nand));
}

void SocDevice::attach_card(std::shared_ptr<Card> card) {
  std::lock_guard lock(mutex_);
  media_.attach_card(std::move(card));
}

std::shared_ptr<NandFlash> SocDevice::nand() const {
  std::lock_guard lock(mutex_);
  return media_.nand();
}

std::shared_ptr<Card> SocDevice::card() const {
  std::lock_guard lock(mutex_);
  return media_.card();
}

void SocDevice::set_faults(FaultPlan faults) {
  std::lock_guard lock(mutex_);
  faults_ = std::move(faults);
}

void SocDevice::set_trace(std::shared_ptr<TraceSink> trace) {
  std::lock_guard lock(mutex_);
  trace_ = std::move(trace);
}

void SocDevice::set_timing(Timing timing) {
  std::lock_guard lock(mutex_);
  model_clock_.set_timing(timing);
}

void SocDevice::set_reset_listener(std::function<void()> listener) {
  std::lock_guard lock(mutex_);
  reset_listener_ = std::move(listener);
}

void SocDevice::set_gone_listener(std::function<void()> listener) {
  std::lock_guard lock(mutex_);
  gone_listener_ = std::move(listener);
}

// The state jumps straight to stage two with no images recorded; configured_ follows whether a
// record was given, so NAND_OPS is served at once only with one.
void SocDevice::start_in_stage_two(std::optional<std::array<std::uint8_t, 92>> applied_record) {
  std::lock_guard lock(mutex_);
  state_ = SocState::stage_two;
  configured_ = applied_record.has_value();
  handoff_ = applied_record;
}

void SocDevice::unplug() { plugged_ = false; }

bool SocDevice::plugged() const { return plugged_; }

// A plugged device always opens; otherwise the caller gets the platform's file-not-found code.
bool SocDevice::open(int* system_error) {
  if (plugged_) return true;
  if (system_error) *system_error = platform::device_error_file_not_found;
  return false;
}

// Each request is served entirely under the lock; the listeners are only copied out here and
// invoked after the lock is released, so they may call back into the device without deadlocking on
// the non-recursive mutex.
bool SocDevice::control(std::uint32_t code, const std::uint8_t* in512, std::uint8_t* out512) {
  if (!plugged_) return false;
  Request r{code, read_le32(in512), out512, {}, false};
  bool accepted;
  std::function<void()> listener;
  std::function<void()> gone;
  {
    std::lock_guard lock(mutex_);
    model_clock_.request_arrived();
    // The request's 512 bytes each way cross the link.
    model_clock_.link_bytes(2 * platform::device_request_buffer_size);
    r.record.device = name_;
    // Sequence numbers start at 1 and count every request, refused ones included; injected_failure
    // compares against this already incremented count.
    r.record.sequence = ++request_count_;
    r.record.request = request_name(code);
    r.record.code = code;
    r.record.argument = r.argument;
    accepted = handle(r);
    r.record.accepted = accepted;
    // Once the count reaches the planned number the device is unplugged, after the request itself
    // was served and its result kept.
    if (faults_.disconnect_after_requests && request_count_ >= *faults_.disconnect_after_requests) {
      // The gone listener is taken only on the transition from plugged to unplugged, so it fires
      // once.
      if (plugged_) gone = gone_listener_;
      plugged_ = false;
      r.record.note += r.record.note.empty() ? "disconnected" : ", disconnected";
    }
    if (trace_) trace_->record(r.record);
    // The reset listener is taken only when the reset request actually ran, not when an injected
    // fault refused it.
    if (r.reset_happened) listener = reset_listener_;
    model_clock_.request_done();
  }
  if (listener) listener();
  if (gone) gone();
  return accepted;
}

// Order matters: injected faults come first, then the reset, then the unread-output check, so a
// reset always recovers a device whose host left output unread.
bool SocDevice::handle(Request& r) {
  if (injected_failure(r)) {
    // A request the device does not take leaves its input in place, as the
    // device never got to it.
    return false;
  }
  if (r.code == wire::QV6210_USB_IOCTL_RAM_OPS && r.argument == wire::kRamResetDevice) {
    if (takes_data(r.code)) take_input(r);
    reset(r);
    return true;
  }
  if (output_read_ < output_.size()) {
    // The host must take a request's data and status before the next request;
    // the device does not serve one while its answer waits in the pipe. The
    // stale answer is dropped so that the device can go on afterwards.
    breach(r, std::to_string(output_.size() - output_read_) + " bytes of the last answer left unread");
    output_.clear();
    output_read_ = 0;
    return false;
  }
  // take_input only records the input's size and digest in the trace; each handler decides whether
  // to clear input_.
  if (takes_data(r.code)) take_input(r);
  switch (state_) {
    case SocState::boot_rom: return handle_boot_rom(r);
    case SocState::stage_one: return handle_stage_one(r);
    case SocState::stage_two: return handle_stage_two(r);
  }
  return false;
}

// Returns true when this request must fail by plan, either by its overall number or by its
// occurrence among requests of the same code or NAND operation.
bool SocDevice::injected_failure(Request& r) {
  // fail_request_number is 1-based, matching the sequence numbers set in control().
  bool fail = faults_.fail_request_number && request_count_ == *faults_.fail_request_number;
  std::optional<unsigned> operation;
  // Masking keeps the operation in 0..0xFF, so the by-code key 0x100 never collides with a
  // per-operation key.
  if (r.code == wire::QV6210_USB_IOCTL_NAND_OPS) operation = r.argument & 0xFFu;
  // Occurrences are counted per code and, for NAND_OPS, per operation too.
  const unsigned by_code = ++request_occurrences_[{r.code, 0x100u}];
  const unsigned by_operation = operation ? ++request_occurrences_[{r.code, *operation}] : 0;
  for (const auto& fault : faults_.failing_requests) {
    if (fault.code != r.code) continue;
    // A fault with an operation matches only that operation's count, e.g. code NAND_OPS, operation
    // 3, occurrence 2 fails the second NAND_OPS with operation 3, whatever other operations came
    // between.
    if (fault.operation ? (operation == fault.operation && by_operation == fault.occurrence)
                        : by_code == fault.occurrence)
      fail = true;
  }
  if (fail) r.record.note = "injected failure";
  return fail;
}

void SocDevice::breach(Request& r, std::string note) {
  r.record.note = std::move(note);
  r.record.breach = true;
}

// The digest is computed only when a trace sink is set, so untraced runs skip hashing large
// images.
void SocDevice::take_input(Request& r) {
  r.record.data_in = input_.size();
  if (trace_ && !input_.empty()) r.record.data_in_digest = fnv1a64(input_.data(), input_.size());
}

bool SocDevice::handle_boot_rom(Request& r) {
  switch (r.code) {
    case wire::QV6210_USB_IOCTL_GET_CPU_INFO: answer_cpu_info(r.out512); return true;
    case wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS: address_ = r.argument; return true;
    case wire::QV6210_USB_IOCTL_PROG_START1: return prog_start1(r);
    case wire::QV6210_USB_IOCTL_FLUSH_CACHES:
      breach(r, "FLUSH_CACHES before the stage-one image runs");
      return false;
    // Unserved requests discard any pending input.
    default:
      breach(r, request_name(r.code) + " is not served by the boot ROM");
      input_.clear();
      return false;
  }
}

bool SocDevice::handle_stage_one(Request& r) {
  switch (r.code) {
    case wire::QV6210_USB_IOCTL_GET_CPU_INFO: answer_cpu_info(r.out512); return true;
    case wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS: address_ = r.argument; return true;
    case wire::QV6210_USB_IOCTL_SET_DATA_LENGTH: length_ = r.argument; return true;
    case wire::QV6210_USB_IOCTL_FLUSH_CACHES: caches_flushed_ = true; return true;
    case wire::QV6210_USB_IOCTL_PROG_START1: return prog_start1(r);
    case wire::QV6210_USB_IOCTL_PROG_START2: return prog_start2_from_stage_one(r);
    default: input_.clear(); return false;
  }
}

// In stage two PROG_START2 only records the entry and drops the input; the state stays stage two
// and the simulated program keeps serving.
bool SocDevice::handle_stage_two(Request& r) {
  switch (r.code) {
    case wire::QV6210_USB_IOCTL_GET_CPU_INFO: answer_cpu_info(r.out512); return true;
    case wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS: address_ = r.argument; return true;
    case wire::QV6210_USB_IOCTL_SET_DATA_LENGTH: length_ = r.argument; return true;
    case wire::QV6210_USB_IOCTL_FLUSH_CACHES: caches_flushed_ = true; return true;
    case wire::QV6210_USB_IOCTL_PROG_START2:
      input_.clear();
      last_started_entry_ = r.argument;
      return true;
    case wire::QV6210_USB_IOCTL_CONFIGRATION: return configuration(r);
    case wire::QV6210_USB_IOCTL_RAM_OPS: return ram_ops(r);
    case wire::QV6210_USB_IOCTL_NAND_OPS: return nand_ops(r);
    default: input_.clear(); return false;
  }
}

// The entry must equal both the set address and the chip's fixed stage-one address, and some image
// must have been written.
bool SocDevice::prog_start1(Request& r) {
  const std::uint32_t expected = chip_traits(chip_).stage_one_address;
  const bool ok = !input_.empty() && r.argument == address_ && r.argument == expected;
  if (!ok) {
    breach(r, input_.empty() ? "no image written" : "entry is not the stage-one load address");
    input_.clear();
    return false;
  }
  // After the move input_ is valid but unspecified, so it is cleared explicitly to leave it empty
  // for the next writes.
  stage_one_image_ = std::move(input_);
  input_.clear();
  stage_one_address_ = r.argument;
  state_ = SocState::stage_one;
  // A freshly started stage one needs its own FLUSH_CACHES before PROG_START2.
  caches_flushed_ = false;
  return true;
}

// Checks run in the order of the breach messages: missing image first, then entry address, then
// the cache flush.
bool SocDevice::prog_start2_from_stage_one(Request& r) {
  if (input_.empty() || r.argument != address_ || !caches_flushed_) {
    breach(r, input_.empty()            ? "no image written"
              : r.argument != address_ ? "entry is not the load address"
                                       : "caches not flushed after the image");
    input_.clear();
    return false;
  }
  stage_two_image_ = std::move(input_);
  input_.clear();
  stage_two_address_ = r.argument;
  state_ = SocState::stage_two;
  // A new stage two must receive a new CONFIGRATION before NAND_OPS, and the media forget their
  // last program.
  configured_ = false;
  media_.forget_last_program();
  return true;
}

// The record is accepted only with argument 1 and exactly kHandOffSize bytes of input; any other
// size is refused and the input dropped.
bool SocDevice::configuration(Request& r) {
  if (r.argument != 1 || input_.size() != wire::kHandOffSize) {
    breach(r, r.argument != 1 ? "argument is not 1" : "record is not 92 bytes");
    input_.clear();
    return false;
  }
  std::array<std::uint8_t, 92> record;
  std::copy(input_.begin(), input_.end(), record.begin());
  input_.clear();
  handoff_ = record;
  configured_ = true;
  // An empty data part followed by the status record leaves only the status (0) for the host to
  // read.
  begin_output(r, 0);
  finish_output(r, 0);
  return true;
}

// Only RAM_OPS 0 is stored here; the reset was already served in handle().
bool SocDevice::ram_ops(Request& r) {
  if (r.argument != wire::kRamStoreBlock || length_ == 0 || input_.size() < length_) {
    breach(r, r.argument != wire::kRamStoreBlock ? "unknown RAM operation" : "block shorter than the set length");
    input_.clear();
    return false;
  }
  // Only the first length_ bytes are stored, e.g. length 0x200 with 0x300 bytes written stores
  // 0x200 and drops the rest with the input.
  store_sdram(address_, input_.data(), length_);
  ram_blocks_.push_back({address_, std::vector<std::uint8_t>(input_.begin(), input_.begin() + length_)});
  input_.clear();
  begin_output(r, 0);
  finish_output(r, 0);
  return true;
}

// The reset returns to the boot ROM and clears transfer state, but keeps images, the applied
// record, SDRAM, RAM blocks and counts so tests can still inspect them; it produces no output, so
// the host reads nothing afterwards.
void SocDevice::reset(Request& r) {
  input_.clear();
  output_.clear();
  output_read_ = 0;
  state_ = SocState::boot_rom;
  address_ = 0;
  length_ = 0;
  caches_flushed_ = false;
  configured_ = false;
  media_.forget_last_program();
  ++reset_count_;
  r.reset_happened = true;
}

// A planned CPU answer overrides the chip's; stage one still reports the boot ROM's answer.
void SocDevice::answer_cpu_info(std::uint8_t* out512) const {
  const std::string_view answer = faults_.cpu_answer ? std::string_view(*faults_.cpu_answer)
                                  : state_ == SocState::stage_two ? chip_traits(chip_).stage_two_answer
                                                                  : chip_traits(chip_).boot_rom_answer;
  // Only the 8 answer bytes are written; the rest of the buffer is left as is.
  std::memcpy(out512, answer.data(), std::min<std::size_t>(answer.size(), 8));
}

// Returns the buffer the caller fills with data_size bytes; the pointer is valid only until
// output_ is resized again, as finish_output does.
std::uint8_t* SocDevice::begin_output(Request& r, std::size_t data_size) {
  if (output_read_ < output_.size()) {
    r.record.note += (r.record.note.empty() ? "" : ", ") + std::to_string(output_.size() - output_read_) +
                     " unread bytes dropped";
  }
  output_.resize(data_size);
  output_read_ = 0;
  return output_.data();
}

// The digest covers the data only; the status record is then appended, zero-filled, with the
// status in its first four bytes little-endian.
void SocDevice::finish_output(Request& r, std::uint32_t status) {
  r.record.data_out = output_.size();
  if (trace_ && !output_.empty()) r.record.data_out_digest = fnv1a64(output_.data(), output_.size());
  const std::size_t at = output_.size();
  output_.resize(at + wire::kStatusRecordSize, 0);
  write_le32(output_.data() + at, status);
  r.record.status = status;
}

// For answers that carry data but no status record; the trace then has no status for this request.
void SocDevice::finish_output_without_status(Request& r) {
  r.record.data_out = output_.size();
  if (trace_ && !output_.empty()) r.record.data_out_digest = fnv1a64(output_.data(), output_.size());
}

// Ties a media answer to this device and request by reference, so it must not outlive the nand_ops
// call that creates it.
class SocDevice::OutputAnswer final : public MediaAnswer {
 public:
  OutputAnswer(SocDevice& device, Request& request) : device_(device), request_(request) {}
  std::uint8_t* begin(std::size_t data_size) override { return device_.begin_output(request_, data_size); }
  void finish(std::uint32_t status) override { device_.finish_output(request_, status); }
  void finish_without_status() override { device_.finish_output_without_status(request_); }
  // Discards the answer being built so the host has nothing to read for this request.
  void drop() override { device_.output_.clear(); }

 private:
  SocDevice& device_;
  Request& request_;
};

bool SocDevice::nand_ops(Request& r) {
  const wire::NandOpWord word = wire::decode_nand_op(r.argument);
  // The operation is recorded before the configuration check, so refused requests still show it in
  // the trace.
  r.record.operation = word.operation;
  if (!configured_) {
    // Stage two serves its media only with the record that describes them.
    breach(r, "NAND operation before CONFIGRATION");
    input_.clear();
    return false;
  }
  OutputAnswer answer(*this, r);
  // The media work on the device's own address, length, input, record, faults, clock and trace
  // record by reference.
  MediaRequest request{word, address_, length_, input_, handoff_, faults_, model_clock_, r.record, answer};
  const bool accepted = media_.serve(request);
  // The input is consumed whether or not the media accepted the operation.
  input_.clear();
  return accepted;
}

// Copies page by page, e.g. address 0x1FF0 with 0x20 bytes writes 0x10 bytes at offset 0xFF0 of
// page 0x1000, then 0x10 bytes at offset 0 of page 0x2000.
void SocDevice::store_sdram(std::uint32_t address, const std::uint8_t* data, std::size_t size) {
  // A 64-bit cursor lets the loop see when it runs past 0xFFFFFFFF instead of wrapping to 0.
  std::uint64_t at = address;
  while (size > 0) {
    const auto base = static_cast<std::uint32_t>(at & ~std::uint64_t{sdram_page_size - 1});
    const std::size_t offset = at - base;
    const std::size_t n = std::min<std::size_t>(size, sdram_page_size - offset);
    auto& page = sdram_pages_[base];
    if (page.empty()) page.assign(sdram_page_size, 0);
    std::memcpy(page.data() + offset, data, n);
    data += n;
    size -= n;
    at += n;
    if (at > 0xFFFFFFFFull) break;  // the address space ends; the rest is lost
  }
}

bool SocDevice::write(const void* data, std::size_t size) {
  if (!plugged_) return false;
  std::lock_guard lock(mutex_);
  // The limit applies to all input pending since the last data-taking request, not to each write.
  const std::size_t limit = state_ == SocState::boot_rom ? wire::kBootRomWriteLimit : wire::kTransferBufferSize;
  // The min keeps the subtraction from wrapping if input already exceeds the limit; e.g. boot ROM
  // input of 16,000 bytes leaves room for 384 more, so a 500-byte write is refused and nothing is
  // appended.
  if (size > limit - std::min(limit, input_.size())) return false;
  model_clock_.request_arrived();
  model_clock_.link_bytes(size);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  input_.insert(input_.end(), bytes, bytes + size);
  // Code written after the flush is not yet out of the caches.
  if (state_ == SocState::stage_one) caches_flushed_ = false;
  model_clock_.request_done();
  return true;
}

// Reads may take the output in several pieces, each advancing output_read_; a read asking for more
// than remains fails and takes nothing.
bool SocDevice::read(void* data, std::size_t size) {
  if (!plugged_) return false;
  std::lock_guard lock(mutex_);
  if (size > output_.size() - output_read_) return false;
  model_clock_.request_arrived();
  model_clock_.link_bytes(size);
  if (size != 0) std::memcpy(data, output_.data() + output_read_, size);  // an empty answer may have no storage
  output_read_ += size;
  model_clock_.request_done();
  return true;
}

bool SocDevice::scsi(const std::uint8_t*, std::size_t, void*, std::size_t, bool, std::uint8_t*) {
  // The boot device is no card reader.
  return false;
}

SocState SocDevice::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

bool SocDevice::configured() const {
  std::lock_guard lock(mutex_);
  return configured_;
}

// Getters return copies taken under the lock, so callers never see state that a concurrent request
// is changing.
std::vector<std::uint8_t> SocDevice::stage_one_image() const {
  std::lock_guard lock(mutex_);
  return stage_one_image_;
}

std::uint32_t SocDevice::stage_one_address() const {
  std::lock_guard lock(mutex_);
  return stage_one_address_;
}

std::vector<std::uint8_t> SocDevice::stage_two_image() const {
  std::lock_guard lock(mutex_);
  return stage_two_image_;
}

std::uint32_t SocDevice::stage_two_address() const {
  std::lock_guard lock(mutex_);
  return stage_two_address_;
}

std::optional<std::array<std::uint8_t, 92>> SocDevice::handoff_record() const {
  std::lock_guard lock(mutex_);
  return handoff_;
}

std::optional<std::uint32_t> SocDevice::last_started_entry() const {
  std::lock_guard lock(mutex_);
  return last_started_entry_;
}

// Bytes in pages never stored stay zero, and bytes past the end of the 32-bit address space are
// left zero as well.
std::vector<std::uint8_t> SocDevice::sdram(std::uint32_t address, std::size_t length) const {
  std::lock_guard lock(mutex_);
  std::vector<std::uint8_t> bytes(length, 0);
  for (std::size_t i = 0; i < length;) {
    const std::uint64_t at = std::uint64_t{address} + i;
    if (at > 0xFFFFFFFFull) break;
    const auto base = static_cast<std::uint32_t>(at & ~std::uint64_t{sdram_page_size - 1});
    const std::size_t offset = at - base;
    const std::size_t n = std::min<std::size_t>(length - i, sdram_page_size - offset);
    if (const auto it = sdram_pages_.find(base); it != sdram_pages_.end())
      std::memcpy(bytes.data() + i, it->second.data() + offset, n);
    i += n;
  }
  return bytes;
}

std::vector<SocDevice::RamBlock> SocDevice::ram_blocks() const {
  std::lock_guard lock(mutex_);
  return ram_blocks_;
}

unsigned SocDevice::reset_count() const {
  std::lock_guard lock(mutex_);
  return reset_count_;
}

std::uint64_t SocDevice::request_count() const {
  std::lock_guard lock(mutex_);
  return request_count_;
}

// Forwards to the media, which keep the clock value set by NAND operations.
std::optional<std::int64_t> SocDevice::clock_seconds() const {
  std::lock_guard lock(mutex_);
  return media_.clock_seconds();
}

std::chrono::nanoseconds SocDevice::modelled_busy() const {
  std::lock_guard lock(mutex_);
  return model_clock_.busy();
}

std::chrono::nanoseconds SocDevice::modelled_late() const {
  std::lock_guard lock(mutex_);
  return model_clock_.late();
}

std::chrono::nanoseconds SocDevice::modelled_late_not_made_good() const {
  std::lock_guard lock(mutex_);
  return model_clock_.late_not_made_good();
}

std::optional<DeviceClock::Clock::time_point> SocDevice::first_request_time() const {
  std::lock_guard lock(mutex_);
  return model_clock_.first_request();
}

unsigned SocDevice::format_count() const {
  std::lock_guard lock(mutex_);
  return media_.format_count();
}

}  // namespace qvsim
