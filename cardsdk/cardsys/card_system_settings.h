#pragma once
// The card settings of a device: CommCardSys.ini (scrambled), VendorInfo.ini
// (plain) and StdCardSize.ini (scrambled) from the CardSystem folder of the
// configuration root, merged in that order; on a key in several files the
// earlier file's value stays. SystemBlock.ini (plain) joins last when
// [System] "Ini System Block" is nonzero.

#include <string>

#include "cardsdk/settings/ini_file.h"

namespace plessa {

inline constexpr const wchar_t* kCardSystemFolder = L"\\CardSystem";

// `config_root` is the card SDK's configuration directory (the one holding
// CardSystem and Flash). A missing or bad file is the settings error.
CIniFile load_card_system_settings(const std::wstring& config_root);

}  // namespace plessa
