/*
 * Finds a model's firmware file, reads its 48 KiB banks and plans the Bank Code block writes for
 * two copies. Packed shapes place all banks of a copy into one buffer for that copy's first block.
 * The offsets follow the page size, or run at consecutive 48 KiB for large blocks with an extended
 * hardware ID. Unpacked shapes write each bank to its own block. plan_bank_code_writes works on
 * the bytes read_bank_code_firmware returns.
 */
#include "cardsdk/cardsys/bank_code.h"

#include <algorithm>
#include <fstream>

#include "cardsdk/base/error.h"
#include "platform/codepage.h"
#include "platform/paths.h"

namespace plessa {
namespace {

constexpr std::size_t kKiB = 1024;
constexpr std::uint32_t kLargeBlockSectors = 128;
constexpr std::size_t kLargePackedBytes = 96 * kKiB;
constexpr std::size_t kPackedBankPages = 32;

// Large packing needs both the extended hardware ID and blocks above 128 sectors (64 KiB).
bool large_packing(const BankCodeShape& shape) {
  return shape.extended_hw_id && shape.sectors_per_block > kLargeBlockSectors;
}

// Ordinary packing gives each bank 32 pages plus room for one bank; e.g. 8 KiB pages: 32*8*1024 +
// 0xC000 = 311296 bytes, and bank 1 starts at 262144 and ends exactly there.
std::size_t packed_buffer_bytes(const BankCodeShape& shape) {
  if (large_packing(shape)) return kLargePackedBytes;
  return kPackedBankPages * shape.page_kib * kKiB + kBankBytes;
}

std::size_t packed_bank_offset(const BankCodeShape& shape, unsigned bank) {
  if (large_packing(shape)) return bank * kBankBytes;  // page 48k / page size, at its start
  return bank * kPackedBankPages * shape.page_kib * kKiB;
}

}  // namespace

std::wstring bank_code_firmware_path(const std::wstring& file_path, const std::wstring& model_text,
                                     std::uint32_t variant) {
  return file_path + L"\\" + model_text + L"\\P" + std::to_wstring(variant) + L"\\SD20MM41.bin";
}

unsigned banks_in_firmware(const BankCodeShape& shape) noexcept {
  // A bank count of 0 or 1 still means two banks are read.
  return shape.bank_count <= 1 ? 2 : shape.bank_count;
}

std::vector<std::uint8_t> read_bank_code_firmware(const std::wstring& path, const BankCodeShape& shape) {
  std::ifstream file(platform::resolve_path(platform::wide_to_utf8(path)), std::ios::binary);
  if (!file) throw COpenFileError(path);
  // The buffer is sized by the bank count, so bytes after the last bank are never read.
  std::vector<std::uint8_t> banks(banks_in_firmware(shape) * kBankBytes);
  file.read(reinterpret_cast<char*>(banks.data()), static_cast<std::streamsize>(banks.size()));
  // A gcount below the buffer size means the file ended early.
  if (static_cast<std::size_t>(file.gcount()) != banks.size())
    throw CError(L"[Error] : Cannot read file, " + path + L".");
  return banks;
}

std::vector<BankCodeWrite> plan_bank_code_writes(std::span<const std::uint8_t> firmware, const BankCodeShape& shape,
                                                 const std::array<std::array<CChipAndBlock, 4>, 2>& blocks) {
  const unsigned banks = banks_in_firmware(shape);
  // These checks run before any buffer is built, so a bad shape or short input yields no writes at
  // all.
  if (firmware.size() < banks * kBankBytes) throw CError(L"Bank Code firmware shorter than its banks.");
  if (shape.packed && shape.page_kib == 0) throw CError(L"Bank Code packed into pages of no size.");
  if (!shape.packed && banks > blocks[0].size()) throw CError(L"More code banks than Bank Code blocks.");
  std::vector<BankCodeWrite> writes;
  // Both copies carry the same bank bytes; only the target blocks differ.
  for (unsigned copy = 0; copy < 2; ++copy) {
    if (shape.packed) {
      BankCodeWrite write{copy, blocks[copy][0], std::vector<std::uint8_t>(packed_buffer_bytes(shape), 0), true};
      for (unsigned k = 0; k < banks; ++k) {
        const std::size_t at = packed_bank_offset(shape, k);
        // Large packing fits only two banks in 96 KiB; a third would start at 98304 and is refused
        // here.
        if (at + kBankBytes > write.data.size()) throw CError(L"Code bank outside its packed buffer.");
        std::copy_n(firmware.begin() + static_cast<std::ptrdiff_t>(k * kBankBytes), kBankBytes,
                    write.data.begin() + static_cast<std::ptrdiff_t>(at));
      }
      // Packed writes take the extended-ID flag, while unpacked writes keep it true.
      write.extra_flag = shape.extended_hw_id;
      writes.push_back(std::move(write));
    } else {
      for (unsigned k = 0; k < banks; ++k) {
        BankCodeWrite write{copy, blocks[copy][k], std::vector<std::uint8_t>(kBankBytes, 0), true};
        std::copy_n(firmware.begin() + static_cast<std::ptrdiff_t>(k * kBankBytes), kBankBytes, write.data.begin());
        writes.push_back(std::move(write));
      }
    }
  }
  return writes;
}

}  // namespace plessa
