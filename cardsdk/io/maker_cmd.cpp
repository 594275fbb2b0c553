/*
 * Runs every vendor command as sector 0 reads and writes on the owned back end. loaded_id_
 * remembers the folded id of the program last downloaded, so a repeated load is skipped. It is
 * cleared whenever a download starts, so a failure never leaves a stale mark.
 */
#include "cardsdk/io/maker_cmd.h"

#include <cstring>

#include "cardsdk/base/error.h"
#include "platform/clock.h"

namespace plessa {

namespace {

constexpr char kReadyAnswer[] = "UniModeIsReady.";
constexpr std::size_t kReadyAnswerLength = 15;
constexpr std::size_t kControllerTypeByte = 16;
constexpr double kTimingScale = 3e4;
constexpr double kTimingUnit = 200;

}  // namespace

void CMakerCmd::set_disk(std::unique_ptr<CDiskIo> disk) {
  // The old back end is destroyed, closing its handle, before the new one is moved in.
  disk_.reset();
  disk_ = std::move(disk);
}

CDiskIo& CMakerCmd::require_disk() {
  // Without a back end every transfer fails like one on a closed handle.
  if (!disk_) throw CError(L"[Error] : Cannot open USB drive, ");
  return *disk_;
}

void CMakerCmd::GetControllerType() {
  // Clearing the mark makes sure the identification download below is not skipped as already
  // loaded.
  loaded_id_ = kNoVendorProgram;
  CommandSector sector{};
  // Reads sector 0 and writes the same bytes straight back unchanged.
  ReadSectors(kCommandLba, 1, sector.data(), kCommandTimeoutMs);
  WriteSectors(kCommandLba, 1, sector.data(), kCommandTimeoutMs);
  platform::sleep_ms(kBeforeIdentifyDownloadMs);
  LoadVendorFirmware(kVendorIdentify);
  platform::sleep_ms(kAfterIdentifyDownloadMs);
  ReadSectors(kCommandLba, 1, sector.data(), kCommandTimeoutMs);
  // Only the 15 text bytes are compared, not a terminator.
  if (std::memcmp(sector.data(), kReadyAnswer, kReadyAnswerLength) != 0) {
    throw CError(L"[Error] : Cann't get controller type.");
  }
  // Byte 16 is read as 0..255; if create_card_hw_id throws, the assignment never happens and
  // hw_id_ keeps its previous value.
  hw_id_ = create_card_hw_id(sector[kControllerTypeByte]);
}

// The file name is ignored; only the id chooses the program.
bool CMakerCmd::LoadVendorFirmware(int id, const std::wstring&) { return LoadVendorFirmware(id); }

bool CMakerCmd::LoadVendorFirmware(int id) {
  const int folded = fold_vendor_firmware_id(id);
  // Ids that fold to the same program count as loaded, and false tells the caller that nothing was
  // written.
  if (folded == loaded_id_) return false;
  // Cleared before building or writing the block, so a throw from either leaves no program marked.
  loaded_id_ = kNoVendorProgram;
  const std::vector<std::uint8_t> block =
      make_download_block(vendor_firmware_path(vendor_directory_, folded, hw_id_->model_text()));
  WriteSectors(kCommandLba, kDownloadSectors, block.data(), kCommandTimeoutMs);
  loaded_id_ = folded;
  return true;
}

void CMakerCmd::ReadFlashId(FlashIdRecord& out) {
  // Makes sure the access program is present; this costs nothing if it is already loaded.
  LoadVendorFirmware(kVendorAccess);
  CommandSector sector{};
  ReadSectors(kCommandLba, 1, sector.data(), kCommandTimeoutMs);
  // Copies the leading out.size() bytes of the answer.
  std::memcpy(out.data(), sector.data(), out.size());
}

double CMakerCmd::timed_command_read() {
  CommandSector sector{};
  // At most two attempts; the start time is taken inside each attempt, so the 300 ms retry wait is
  // not counted.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0) platform::sleep_ms(kTimedReadRetryMs);
    const std::uint64_t start = platform::monotonic_microseconds();
    try {
      ReadSectors(kCommandLba, 1, sector.data(), kCommandTimeoutMs);
    } catch (const CError&) {
      // Only CError is swallowed here; any other exception propagates.
      continue;
    }
    return static_cast<double>(platform::monotonic_microseconds() - start);
  }
  return 0;
}

int CMakerCmd::MeasureFlashTiming(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  const CommandSector baseline = make_timing_baseline_command();
  WriteCommandSector(kCommandLba, baseline.data(), kCommandTimeoutMs);
  const double t0 = timed_command_read();
  const CommandSector trial = make_timing_trial_command(a, b, c);
  WriteCommandSector(kCommandLba, trial.data(), kCommandTimeoutMs);
  const double t1 = timed_command_read();
  // Equal times pass and give 0; only a shorter trial read throws.
  if (t1 < t0) throw CError(L"Measurue flash timing error.");
  // Example: t0 = 1000 and t1 = 16000 microseconds give 15000 / 30000 x 200 = 100, truncated
  // toward zero.
  return static_cast<int>((t1 - t0) / kTimingScale * kTimingUnit);
}

void CMakerCmd::WriteParameterSector() {
  // slot_ is the source given to the constructor; without one there is nothing to write.
  if (!slot_) throw CError(L"[Error] : No flash description for the parameter sector.");
  const CommandSector sector = slot_->parameter_sector();
  WriteSectors(kCommandLba, 1, sector.data(), kCommandTimeoutMs);
}

void CMakerCmd::WriteCommandSector(std::uint32_t lba, const std::uint8_t* sector, unsigned timeout_ms) {
  WriteSectors(lba, 1, sector, timeout_ms);
}

// The back end has its own time-out; the argument is the callers' habit.
void CMakerCmd::WriteSectors(std::uint32_t lba, std::uint32_t count, const std::uint8_t* buffer, unsigned) {
  // Throws when no back end is set; back-end CErrors pass through unchanged.
  require_disk().write_sectors(lba, count, buffer);
}

void CMakerCmd::ReadSectors(std::uint32_t lba, std::uint32_t count, std::uint8_t* buffer, unsigned) {
  require_disk().read_sectors(lba, count, buffer);
}

}  // namespace plessa
