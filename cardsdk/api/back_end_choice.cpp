/*
 * The back end is chosen by looking for CMorvaneDisk::kTunnelPrefix anywhere in the path. The soc
 * kind makes a CMorvaneDisk and any other kind a CUSBDisk, owned by the caller.
 */
#include "cardsdk/api/back_end_choice.h"

#include "cardsdk/io/morvane_disk.h"
#include "cardsdk/io/usb_disk.h"

namespace plessa {

BackEndKind back_end_kind(const std::wstring& path) {
  return path.find(CMorvaneDisk::kTunnelPrefix) != std::wstring::npos ? BackEndKind::soc : BackEndKind::card_reader;
}

std::unique_ptr<CDiskIo> make_back_end(BackEndKind kind) {
  if (kind == BackEndKind::soc) return std::make_unique<CMorvaneDisk>();
  return std::make_unique<CUSBDisk>();
}

}  // namespace plessa
