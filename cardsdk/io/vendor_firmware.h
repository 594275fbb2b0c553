#pragma once
// The vendor programs that the controller runs while it is opened, and the
// download block that loads one: 5,632 bytes, of which the first nine sectors
// are written to sector 0.

#include <cstdint>
#include <string>
#include <vector>

namespace plessa {

inline constexpr std::size_t kDownloadBlockSize = 5632;
inline constexpr std::uint32_t kDownloadSectors = 9;
inline constexpr std::size_t kProgramOffset = 512;
inline constexpr std::size_t kProgramBytes = 4096;

// Vendor program ids, as callers name them.
inline constexpr int kVendorIdentify = 22;  // GetUniISP.dat.bin
inline constexpr int kVendorAccess = 0;     // UniAccess.bin (also 3, 4, 13 -> 23)
inline constexpr int kVendorBadBlock = 2;   // BadBlk.bin (also 18, 19 -> 24)
// No program known to be loaded.
inline constexpr int kNoVendorProgram = -1;

// 2, 18 and 19 fold to 24; 3, 4 and 13 to 23; the rest stay.
int fold_vendor_firmware_id(int id);

// The program file of a folded id: 22 -> "<dir>\GetUniISP.dat.bin"; 0 and 23
// -> "<dir>\<model>\UniAccess.bin"; 24 -> "<dir>\<model>\BadBlk.bin"; any
// other fails with CError -1 "Unkown Vendor Firmware ID.".
std::wstring vendor_firmware_path(const std::wstring& directory, int folded_id, const std::wstring& model_text);

// The download block for `program_path`: "VORLIKA" at 0, "AKILROV" at 505 and
// the first 4096 bytes of the program at 512. A file that cannot be opened is
// a COpenFileError; a shorter one CError -1 "[Error] : Cannot read file,
// <path>.".
std::vector<std::uint8_t> make_download_block(const std::wstring& program_path);

}  // namespace plessa
