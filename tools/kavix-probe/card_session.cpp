/*
 * Opens and identifies a card inside the constructor in a fixed order: firmware directory, back
 * end, open, support list, controller type, flash identification, parameter sector. Counting
 * starts only after these, so the counts exclude them. The destructor closes the disk.
 */
#include "tools/kavix-probe/card_session.h"

#include "cardsdk/flash/flash_support_list.h"
#include "tools/kavix-probe/probe.h"

namespace kavix_probe {

CardSession::CardSession(const std::wstring& device_path, const std::wstring& config_root)
    : flash_directory_(config_root + L"\\Flash") {
  channel_.set_vendor_firmware_directory(config_root + L"\\CardFw\\Vendor");
  channel_.set_disk(back_end_for(device_path));
  channel_.disk()->open(device_path);
  plessa::flash_support_list().Load(flash_directory_ + plessa::CFlashSupportList::kFileName);
  channel_.GetControllerType();
  flash_.Identify(channel_, flash_directory_, plessa::flash_support_list(), 0);
  channel_.WriteParameterSector();
  channel_.start_counting();
}

CardSession::~CardSession() { channel_.disk()->close(); }

}  // namespace kavix_probe
