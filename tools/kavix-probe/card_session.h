#pragma once
// An opened and identified Kavix card for the block subcommands: the back
// end the path selects, the flash support list, the controller (GetUniISP),
// the flash (UniAccess, traits) and the parameter sector, as the card SDK's
// card-info step leaves them.

#include <string>

#include "cardsdk/flash/flash.h"
#include "tools/kavix-probe/counting_channel.h"

namespace kavix_probe {

class CardSession {
 public:
  // Throws the card SDK's CError on failure.
  CardSession(const std::wstring& device_path, const std::wstring& config_root);
  ~CardSession();
  CardSession(const CardSession&) = delete;
  CardSession& operator=(const CardSession&) = delete;

  plessa::CFlash& flash() noexcept { return flash_; }
  CountingChannel& channel() noexcept { return channel_; }
  const std::wstring& flash_directory() const noexcept { return flash_directory_; }

 private:
  plessa::CFlash flash_;
  CountingChannel channel_{&flash_};
  std::wstring flash_directory_;
};

}  // namespace kavix_probe
