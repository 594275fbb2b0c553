#pragma once
// The command channel over a disk back end (the card reader or the SoC
// route). It owns the back end; the vendor programs are found in the vendor
// firmware directory (one folder per controller model).

#include <memory>
#include <string>

#include "cardsdk/io/disk_io.h"
#include "cardsdk/io/producer_cmd.h"

namespace plessa {

class CMakerCmd : public CProducerCmd {
 public:
  explicit CMakerCmd(ParameterSectorSource* slot) : CProducerCmd(slot) {}
  ~CMakerCmd() override = default;

  // Gives the channel its back end (a previous one is destroyed first).
  void set_disk(std::unique_ptr<CDiskIo> disk);
  CDiskIo* disk() const noexcept { return disk_.get(); }
  void set_vendor_firmware_directory(std::wstring directory) { vendor_directory_ = std::move(directory); }
  const std::wstring& vendor_firmware_directory() const noexcept { return vendor_directory_; }

  // Marks no program loaded, echoes sector 0, downloads GetUniISP and reads
  // the answer: "UniModeIsReady." then the controller type at byte 16.
  // Failures: CError -1 "[Error] : Cann't get controller type." for another
  // answer, 0x9000005 for a type that is not supported (the hardware id then
  // stays as it was).
  void GetControllerType() override;
  bool LoadVendorFirmware(int id, const std::wstring& file_name) override;
  // A failed download leaves no program marked as loaded, so the next load
  // is not skipped and no command reaches a program that is not there.
  bool LoadVendorFirmware(int id) override;
  void ReadFlashId(FlashIdRecord& out) override;
  // (t1 - t0) / 30000 x 200 for the two timed reads after the baseline and
  // the trial command; CError -1 "Measurue flash timing error." when t1 < t0.
  int MeasureFlashTiming(std::uint8_t a, std::uint8_t b, std::uint8_t c) override;
  void WriteParameterSector() override;
  void WriteCommandSector(std::uint32_t lba, const std::uint8_t* sector, unsigned timeout_ms) override;
  void WriteSectors(std::uint32_t lba, std::uint32_t count, const std::uint8_t* buffer, unsigned timeout_ms) override;
  void ReadSectors(std::uint32_t lba, std::uint32_t count, std::uint8_t* buffer, unsigned timeout_ms) override;

 private:
  CDiskIo& require_disk();
  // Microseconds one read of sector 0 takes; after a failed read one retry
  // 300 ms later; 0 when that fails too.
  double timed_command_read();

  std::unique_ptr<CDiskIo> disk_;
  std::wstring vendor_directory_;
};

}  // namespace plessa
