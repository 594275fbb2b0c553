#pragma once
// The vendor command channel of one device slot: vendor program downloads,
// controller identification, flash ID and timing requests and raw command
// sector transfers, all through sector 0.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "cardsdk/io/card_hw_id.h"
#include "cardsdk/io/parameter_sector_source.h"
#include "cardsdk/io/vendor_firmware.h"

namespace plessa {

inline constexpr std::size_t kFlashIdRecordSize = 29;
using FlashIdRecord = std::array<std::uint8_t, kFlashIdRecordSize>;

class CProducerCmd {
 public:
  explicit CProducerCmd(ParameterSectorSource* slot)
      : slot_(slot), hw_id_(std::make_unique<CKX880R0PHwId>()) {}
  virtual ~CProducerCmd() = default;
  CProducerCmd(const CProducerCmd&) = delete;
  CProducerCmd& operator=(const CProducerCmd&) = delete;

  // Identifies the controller and replaces the hardware id.
  virtual void GetControllerType() = 0;
  virtual void Reserved1() {}
  // As below; the named form's file name is not used by this channel.
  virtual bool LoadVendorFirmware(int id, const std::wstring& file_name) = 0;
  // True when a program was downloaded, false when it was already loaded.
  virtual bool LoadVendorFirmware(int id) = 0;
  virtual void ReadFlashId(FlashIdRecord& out) = 0;
  virtual int MeasureFlashTiming(std::uint8_t a, std::uint8_t b, std::uint8_t c) = 0;
  virtual void WriteParameterSector() = 0;
  virtual void Reserved7() {}
  virtual void WriteCommandSector(std::uint32_t lba, const std::uint8_t* sector, unsigned timeout_ms) = 0;
  virtual void WriteSectors(std::uint32_t lba, std::uint32_t count, const std::uint8_t* buffer,
                            unsigned timeout_ms) = 0;
  virtual void ReadSectors(std::uint32_t lba, std::uint32_t count, std::uint8_t* buffer, unsigned timeout_ms) = 0;

  const CCardHwId& hw_id() const noexcept { return *hw_id_; }
  int loaded_vendor_firmware() const noexcept { return loaded_id_; }
  // After other programs may have run in the controller: the next load
  // downloads again.
  void forget_loaded_program() noexcept { loaded_id_ = kNoVendorProgram; }

 protected:
  int loaded_id_ = kNoVendorProgram;
  ParameterSectorSource* slot_;
  std::unique_ptr<CCardHwId> hw_id_;
};

}  // namespace plessa
