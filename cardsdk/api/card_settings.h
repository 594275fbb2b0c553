#pragma once
// The card settings of a device, built when its handle is opened: the card
// system files below the configuration root merged into one settings object
// (on a key present in several, the earlier file's value stays), then the
// values every opened card gets whatever the files say.

#include <string>

#include "cardsdk/settings/ini_file.h"

namespace plessa {

// CommCardSys.ini (scrambled) + VendorInfo.ini (plain) + StdCardSize.ini
// (scrambled), then SystemBlock.ini (plain) unless [System] "Ini System
// Block" is 0, then the forced values. Settings failures pass on as the
// CError family; a missing [CPRM] "MKB File" is 0x4000002.
CIniFile load_card_settings(const std::wstring& root);

// The values forced into every device's settings (the CID's serial number
// and date, the CPRM key files, the firmware folder, and the switches a
// production card must have).
void force_card_values(CIniFile& settings, const std::wstring& root);

}  // namespace plessa
