/*
 * Maps vendor program ids to their files and builds the block that downloads one. Callers fold an
 * id first with fold_vendor_firmware_id, then pass the folded id to vendor_firmware_path.
 * make_download_block reads that file into a fixed block framed by the two signatures.
 */
#include "cardsdk/io/vendor_firmware.h"

#include <cstring>
#include <fstream>

#include "cardsdk/base/error.h"
#include "platform/codepage.h"
#include "platform/paths.h"

namespace plessa {

namespace {

constexpr char kSignature[] = "VORLIKA";
constexpr char kReversedSignature[] = "AKILROV";
constexpr std::size_t kReversedSignatureOffset = 505;

}  // namespace

int fold_vendor_firmware_id(int id) {
  switch (id) {
    case 2:
    case 18:
    case 19: return 24;
    case 3:
    case 4:
    case 13: return 23;
    default: return id;
  }
}

std::wstring vendor_firmware_path(const std::wstring& directory, int folded_id, const std::wstring& model_text) {
  switch (folded_id) {
    case 22: return directory + L"\\GetUniISP.dat.bin";
    // Id 0 is not folded but shares 23's file.
    case 0:
    case 23: return directory + L"\\" + model_text + L"\\UniAccess.bin";
    case 24: return directory + L"\\" + model_text + L"\\BadBlk.bin";
    default: throw CError(L"Unkown Vendor Firmware ID.");
  }
}

std::vector<std::uint8_t> make_download_block(const std::wstring& program_path) {
  // Zero-filled, so the gaps stay 0: the program occupies bytes 512 to 4607, and bytes 4608 to
  // 5631 remain zero.
  std::vector<std::uint8_t> block(kDownloadBlockSize, 0);
  std::memcpy(block.data(), kSignature, 7);
  std::memcpy(block.data() + kReversedSignatureOffset, kReversedSignature, 7);
  std::ifstream file(platform::resolve_path(platform::wide_to_utf8(program_path)), std::ios::binary);
  if (!file) throw COpenFileError(program_path);
  file.read(reinterpret_cast<char*>(block.data() + kProgramOffset), kProgramBytes);
  // A file longer than 4096 bytes is accepted; only its first 4096 bytes are used.
  if (static_cast<std::size_t>(file.gcount()) != kProgramBytes) {
    throw CError(L"[Error] : Cannot read file, " + program_path + L".");
  }
  return block;
}

}  // namespace plessa
