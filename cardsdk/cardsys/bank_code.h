#pragma once
// The controller firmware the card runs from its code banks: where the file
// of a controller model and firmware variant lives, and how its 48 KiB banks
// are laid into the buffers written to the Bank Code blocks (each bank in
// its own block, or all banks of a copy packed into one block).

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "cardsdk/cardsys/chip_and_block.h"

namespace plessa {

inline constexpr std::size_t kBankBytes = 0xC000;

// <file path>\<model>\P<variant>\SD20MM41.bin
std::wstring bank_code_firmware_path(const std::wstring& file_path, const std::wstring& model_text,
                                     std::uint32_t variant);

struct BankCodeShape {
  bool packed = true;
  unsigned bank_count = 1;  // 1 counts as 2
  bool extended_hw_id = false;
  std::uint32_t sectors_per_block = 0;  // 512-byte sectors
  std::uint32_t page_kib = 0;
};

unsigned banks_in_firmware(const BankCodeShape& shape) noexcept;

// Reads the banks of the firmware file. A file that cannot be opened is
// COpenFileError; one shorter than its banks is "[Error] : Cannot read
// file, <path>." (never written truncated onto the card).
std::vector<std::uint8_t> read_bank_code_firmware(const std::wstring& path, const BankCodeShape& shape);

struct BankCodeWrite {
  unsigned copy = 0;
  CChipAndBlock block;
  std::vector<std::uint8_t> data;  // whole 1 KiB units
  bool extra_flag = false;
};

// The writes of both copies, in order. `firmware` holds the banks read above.
std::vector<BankCodeWrite> plan_bank_code_writes(std::span<const std::uint8_t> firmware, const BankCodeShape& shape,
                                                 const std::array<std::array<CChipAndBlock, 4>, 2>& blocks);

}  // namespace plessa
