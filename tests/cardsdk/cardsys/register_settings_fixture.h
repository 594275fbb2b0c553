/*
 * Builds one wide-text settings document and parses it into a CIniFile, so every register test
 * starts from the same values. register_settings_text supplies the text. It calls
 * switch_status_values for the 102-value switch function list. register_settings turns that text
 * into a CIniFile. Tests that need a different list length call switch_status_values themselves
 * and write the result over the Value key.
 */
#pragma once
// A complete set of card register settings, as the card system settings
// files merge them, for the register tests. Tests change single keys with
// write_string.

#include <string>

#include "cardsdk/settings/ini_file.h"

namespace plessa::test {

// Returns count decimal numbers separated by single spaces: the first eight are 0x8001 to 0x8008
// and every later one is 0. For example, count 3 gives "32769 32770 32771". With count 0 the
// result is empty. The switch status tests read each value back as a big-endian 16-bit pair, so
// 0x8001 appears as bytes 0x80 0x01.
inline std::wstring switch_status_values(std::size_t count) {
  std::wstring text;
  for (std::size_t i = 0; i < count; ++i) text += (i ? L" " : L"") + std::to_wstring(i < 8 ? 0x8001 + i : 0);
  return text;
}

// Each section header and key line ends in CRLF, and keys on one line are separated by semicolons.
// The Switch Function Status list holds exactly 102 values, the count build_switch_status accepts.
// The tests show that 101 values are rejected.
inline std::wstring register_settings_text() {
  return
      L"[System]\r\nDebug = 0; MMC Card En = 0;\r\n"
      L"[Card Type]\r\nSpecify = 0; High Capacity Card = 0; Force SD1.1 for 4GB = 0; Auto Switch for 4GB = 0;\r\n"
      L"[CID]\r\nManufacturer ID = 0x27; Application OEM ID = 0x5048; Auto Product Name = 1;\r\n"
      L"Product Name = \"SD\"; Product Revision = 1.0; Product Serial Number = 0x12345678;\r\n"
      L"Month = 1; Year = 2011;\r\n"
      L"[SD Register]\r\n"
      L"CSD V10 = 0x00 0x26 0x00 0x32 0x5F 0x59 0x83 0xFF 0xFF 0xFF 0xFF 0x96 0xBF 0xC0 0x0A 0x00;\r\n"
      L"CSD V20 = 0x40 0x0E 0x00 0x32 0x5B 0x59 0x00 0x00 0x00 0x00 0x7F 0x80 0x0A 0x40 0x00 0x00;\r\n"
      L"Reduce Card Size = 0;\r\n"
      L"SCR Type = 1; SD Spec = 2;\r\n"
      L"SCR V1.0 = 0x00 0xA5 0 0 0 0 0 0; SCR V1.1 = 0x01 0xA5 0 0 0 0 0 0;\r\n"
      L"SCR V2.0 = 0x02 0x35 0x80 0 0 0 0 0; SCR V3.0 = 0x02 0x35 0x80 0x03 0 0 0 0;\r\n"
      L"SSR Type = 2; SSR = 2 1 9 0x100 10 1;\r\n"
      L"[MMC Register]\r\n"
      L"CSD 1G = 0x90 0x5E 0x00 0x32 0x1F 0x59 0x83 0xFF 0xFF 0xFF 0xFF 0x96 0xBF 0xC0 0x0A 0x00;\r\n"
      L"CSD 4G = 0x90 0x5E 0x00 0x32 0x1F 0x59 0x83 0xFF 0xFF 0xFF 0xFF 0x96 0xBF 0xC0 0x0A 0x00;\r\n"
      L"Ext CSD = 1 10 11 12 13 14 15 20 21 22 23 3 2 5 0 0 0 1 2;\r\n"
      L"[Speed Class]\r\nValue = 0;\r\n"
      L"ec d7 98 ca 54 ff = 2 1 9  4 2 9  6 3 10  0x11 0x22  0x31 0x32 0x34 0x38;\r\n"
      L"[Switch Function Status]\r\nValue = " + switch_status_values(102) + L";\r\n"
      L"[Capacity]\r\nType = 0; Bin Size = 8192 4096 2048 1024 512 256 128 64;\r\n"
      L"[File System]\r\nType = 0;\r\n"
      L"[Power On Init]\r\nDefault = 0xFF 0xFF 0 0 0 0 0 0 0 0 9 10 11 12;\r\n"
      L"Disable ECC = 0; SysClk divided by Two = 0; SysClk divided by Four = 0; ECC Error Pass = 0;\r\n"
      L"SD IO Output Edge_24 = 0; SD IO Output Edge_48 = 0; Disable Host ECC Status = 0;\r\n"
      L"Disable Flash Bus PullUp = 0; Check ECC Status = 1; Check Erase Status = 1; Check Program Status = 0;\r\n"
      L"Enable ECC Correction = 1;\r\n"
      L"EDO Mode = 1; ECC Acc Mode = 0; Scramble Erase = 1; High Speed DevIO Read = 0; High Speed DevIO Write = 1;\r\n"
      L"All Flash Write Protect = 1; Multi Plane Program = 1; Standard Read = 0; Cache Program = 1;\r\n"
      L"Copy Back Program = 0; Interleave Program = 1; Multi Plane Copy Back Program = 1; Device Erase Type = 0;\r\n"
      L"Copy Back Checked = 1;\r\n"
      L"[FPGA]\r\nEnable = 0; EDO Mode = 1; High Speed DevIO Read = 1; High Speed DevIO Write = 0;\r\n"
      L"System Clock Divisor = 4;\r\n";
}

// The file name passed here is the one that ini error messages quote, for example in the switch
// status count error the tests match word for word.
inline CIniFile register_settings() { return CIniFile::from_text(register_settings_text(), L"CommCardSys.ini"); }

}  // namespace plessa::test
