/*
 * Runs one identification on a freshly built flash and channel. It returns the collected
 * Identification, or a Failure with code and message when the card SDK throws CError. Tuning, when
 * asked, runs between flash identification and the parameter sector write. It reads form factor,
 * RW cycle, adaptive power items and the FPGA flag from the scrambled card system settings.
 */
#include "tools/kavix-probe/probe.h"

#include <memory>

#include "cardsdk/base/error.h"
#include "cardsdk/flash/flash.h"
#include "cardsdk/flash/flash_support_list.h"
#include "cardsdk/io/maker_cmd.h"
#include "cardsdk/io/morvane_disk.h"
#include "cardsdk/io/oscillator.h"
#include "cardsdk/io/usb_disk.h"
#include "cardsdk/settings/ini_file.h"
#include "cardsdk/settings/scramble.h"

namespace kavix_probe {

namespace {

using namespace plessa;

constexpr std::size_t kAdaptivePowerItems = 5;

// Bit (7 - i) for every non-zero item i of the five.
std::uint8_t adaptive_power_mask(const std::vector<unsigned>& items) {
  // Reads items[0] to items[4] without a size check, so five entries are needed. For example,
  // {1,0,0,2,0} gives 0x80 | 0x10 = 0x90.
  std::uint8_t mask = 0;
  for (std::size_t i = 0; i < kAdaptivePowerItems; ++i) {
    if (items[i] != 0) mask |= static_cast<std::uint8_t>(0x80 >> i);
  }
  return mask;
}

// LoadTiming must come first because the oscillator is built on flash.timing(); StoreResults then
// writes the tuned values back into that record under the mask.
void tune(CFlash& flash, CMakerCmd& channel, const std::wstring& config_root) {
  const CIniFile card(config_root + L"\\CardSystem\\CommCardSys.ini", kSettingsSeed);
  const int form_factor = card.read_int(L"System", L"Form Factor");
  // A missing RW Cycle key reads as 0; Form Factor and FPGA Enable are read without a default.
  const int rw_cycle = card.read_int(L"Flash", L"RW Cycle", 0);
  flash.LoadTiming(config_root + L"\\Flash", rw_cycle, L"", form_factor);
  const std::uint8_t mask =
      adaptive_power_mask(card.read_ints(L"Power On Init", L"Adaptive Power Control", kAdaptivePowerItems));
  const bool fpga = card.read_int(L"FPGA", L"Enable") != 0;
  COscillator oscillator(flash.timing(), channel, fpga);
  oscillator.Tune();
  oscillator.StoreResults(flash.timing(), mask);
}

Identification run(const std::wstring& device_path, const std::wstring& config_root, bool with_tuning) {
  CFlash flash;
  CMakerCmd channel(&flash);
  channel.set_vendor_firmware_directory(config_root + L"\\CardFw\\Vendor");
  channel.set_disk(back_end_for(device_path));
  channel.disk()->open(device_path);
  // The support list is the process-wide one returned by flash_support_list(), loaded from the
  // Flash subdirectory.
  flash_support_list().Load(config_root + L"\\Flash" + CFlashSupportList::kFileName);

  channel.GetControllerType();
  flash.Identify(channel, config_root + L"\\Flash", flash_support_list(), 0);
  if (with_tuning) tune(flash, channel, config_root);
  channel.WriteParameterSector();

  Identification result;
  result.controller_type = channel.hw_id().type();
  result.model_text = channel.hw_id().model_text();
  result.controller_part = channel.hw_id().part_name();
  result.flash_part = flash.first_part_name();
  result.flash_id = flash.flash_id_key();
  result.flash_id_text = flash.FlashIdText(8);
  // Chips are probed at each position from 0 up to kChipPositions - 1, in order.
  for (unsigned chip = 0; chip < kChipPositions; ++chip) {
    if (flash.chip_present(chip)) result.chips.push_back(chip);
  }
  result.single_bus = flash.single_bus();
  result.parameter_sector = flash.parameter_sector();
  // Without tuning, timing stays empty, so its absence marks an untuned run.
  if (with_tuning) result.timing = flash.timing();
  channel.disk()->close();
  return result;
}

}  // namespace

// The tunnel prefix may appear anywhere in the path, because find is used and not a prefix test;
// every other path gets the card reader back end.
std::unique_ptr<CDiskIo> back_end_for(const std::wstring& path) {
  if (path.find(CMorvaneDisk::kTunnelPrefix) != std::wstring::npos) return std::make_unique<CMorvaneDisk>();
  return std::make_unique<CUSBDisk>();
}

Outcome identify(const std::wstring& device_path, const std::wstring& config_root, bool tune) {
  try {
    return run(device_path, config_root, tune);
  } catch (const CError& error) {
    return Failure{error.code(), error.message()};
  }
}

}  // namespace kavix_probe
