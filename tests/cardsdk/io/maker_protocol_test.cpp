// The pure parts of the maker command set: hardware ids, vendor program ids
// and files, the download block and the command sectors.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "cardsdk/base/error.h"
#include "cardsdk/io/card_hw_id.h"
#include "cardsdk/io/maker_protocol.h"
#include "cardsdk/io/vendor_firmware.h"
#include "platform/codepage.h"

namespace plessa {
namespace {

// Returns the thrown CError; if nothing is thrown, it records a failure and returns CError(0).
CError error_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const CError& error) {
    return error;
  }
  ADD_FAILURE() << "no error";
  return CError(0);
}

// Every supported type shares the same two folders, while its model, part, capability value and
// flags vary; type numbers do not follow model order.
TEST(CardHwIdTest, SupportedTypesGiveTheirRevision) {
  struct Row {
    int type;
    const wchar_t* model;
    const wchar_t* part;
    int value;
    bool a, b, c;
  };
  const Row rows[] = {
      {12, L"KX880R0P", L"KX880Q-01P/AX", 47, false, false, false},
      {0, L"KX880R1S", L"KX880Q-01S/BX", 47, false, true, false},
      {14, L"KX883R0M", L"KX883Q-01M/AX", 47, false, false, true},
      {1, L"KX883R1T", L"KX883Q-01T/BX", 43, false, true, true},
      {13, L"KX886R0N", L"KX886Q-01N/AX", 0, true, true, false},
      {2, L"KX886R1V", L"KX886Q-01V/AX", 0, true, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    const auto id = create_card_hw_id(row.type);
    EXPECT_EQ(id->type(), row.type);
    EXPECT_EQ(id->model_text(), row.model);
    EXPECT_EQ(id->part_name(), row.part);
    EXPECT_EQ(id->reader_folder(), L"KX880\\RB52W");
    EXPECT_EQ(id->tool_folder(), L"KX880\\Reader");
    EXPECT_EQ(id->capability_value(), row.value);
    EXPECT_EQ(id->capability_flag_a(), row.a);
    EXPECT_EQ(id->capability_flag_b(), row.b);
    EXPECT_EQ(id->capability_flag_c(), row.c);
  }
  // The factory must return the model-specific class for type 14, not just a base class with
  // matching values.
  EXPECT_NE(dynamic_cast<CKX883R0MHwId*>(create_card_hw_id(14).get()), nullptr);
}

// Recognised types name the detected controller and the one expected, KX880R0P in every row.
// Unknown types, including 3, which lies between supported ones, get a generic message, and all of
// them share code 0x9000005.
TEST(CardHwIdTest, RecognisedButUnsupportedAndUnknownTypesFail) {
  const std::pair<int, const wchar_t*> rows[] = {
      {4, L"Controller type is KX861R0K, not KX880R0P."},  {6, L"Controller type is RB410R0P, not KX880R0P."},
      {7, L"Controller type is KX861RW, not KX880R0P."},   {8, L"Controller type is KX864, not KX880R0P."},
      {10, L"Controller type is KX861R1L, not KX880R0P."}, {11, L"Controller type is KX864R1S, not KX880R0P."},
      {16, L"Controller type is KX894R0K, not KX880R0P."}, {17, L"Controller type is KX891R0K, not KX880R0P."},
      {200, L"[Error] : Incorrect controller type = 200"}, {3, L"[Error] : Incorrect controller type = 3"},
  };
  for (const auto& row : rows) {
    const int type = row.first;
    const wchar_t* message = row.second;
    SCOPED_TRACE(type);
    const CError error = error_of([type] { create_card_hw_id(type); });
    EXPECT_EQ(error.code(), 0x9000005);
    EXPECT_EQ(error.message(), message);
  }
}

TEST(VendorFirmwareTest, IdsFoldAndNameTheirFiles) {
  // Ids 2, 18 and 19 fold to 24, and 3, 4 and 13 fold to 23; 0 and 22 stay unchanged.
  const std::pair<int, int> folds[] = {{2, 24}, {18, 24}, {19, 24}, {3, 23}, {4, 23}, {13, 23}, {0, 0}, {22, 22}};
  for (const auto& [id, folded] : folds) EXPECT_EQ(fold_vendor_firmware_id(id), folded) << id;
  // Id 22 names a file directly in the given folder, while 0, 23 and 24 name a file under the
  // model's subfolder.
  EXPECT_EQ(vendor_firmware_path(L"R\\CardFw\\Vendor", 22, L"KX883R0M"), L"R\\CardFw\\Vendor\\GetUniISP.dat.bin");
  EXPECT_EQ(vendor_firmware_path(L"V", 0, L"KX883R0M"), L"V\\KX883R0M\\UniAccess.bin");
  EXPECT_EQ(vendor_firmware_path(L"V", 23, L"KX880R0P"), L"V\\KX880R0P\\UniAccess.bin");
  EXPECT_EQ(vendor_firmware_path(L"V", 24, L"KX886R1V"), L"V\\KX886R1V\\BadBlk.bin");
  // An id without a file fails with code -1 and the message exactly as it is spelled.
  const CError error = error_of([] { vendor_firmware_path(L"V", 5, L"KX880R0P"); });
  EXPECT_EQ(error.code(), -1);
  EXPECT_EQ(error.message(), L"Unkown Vendor Firmware ID.");
}

class DownloadBlockTest : public testing::Test {
 protected:
  // The directory name is fixed, and TearDown removes it after each test.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / "plessa_download_block_test";
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Writes size bytes in which byte i is i*7+1 truncated to eight bits, and returns the file's
  // path as a wide string.
  std::wstring program(const char* name, std::size_t size) {
    std::ofstream file(dir_ / name, std::ios::binary);
    for (std::size_t i = 0; i < size; ++i) file.put(static_cast<char>(i * 7 + 1));
    return platform::utf8_to_wide((dir_ / name).string());
  }
  std::filesystem::path dir_;
};

TEST_F(DownloadBlockTest, MarkersAndTheProgramsFirst4096Bytes) {
  // The block is 11 sectors: a 512-byte header, the program's first 4096 bytes at offset 512, then
  // zeros up to 5632. The remaining 904 of the 5000 program bytes are left out.
  const std::vector<std::uint8_t> block = make_download_block(program("p.bin", 5000));
  ASSERT_EQ(block.size(), 5632u);
  // The header holds a 7-byte marker at bytes 0 to 6, zeros up to byte 504, and the same marker
  // reversed at bytes 505 to 511.
  EXPECT_EQ(std::string(block.begin(), block.begin() + 7), "VORLIKA");
  EXPECT_EQ(std::string(block.begin() + 505, block.begin() + 512), "AKILROV");
  for (std::size_t i = 7; i < 505; ++i) ASSERT_EQ(block[i], 0) << i;
  for (std::size_t i = 0; i < 4096; ++i) ASSERT_EQ(block[512 + i], static_cast<std::uint8_t>(i * 7 + 1)) << i;
  for (std::size_t i = 4608; i < 5632; ++i) ASSERT_EQ(block[i], 0) << i;
}

TEST_F(DownloadBlockTest, ShortOrMissingProgramFails) {
  // One byte short of 4096 is enough to fail with code -1 and the read message.
  const std::wstring short_program = program("short.bin", 4095);
  CError error = error_of([&] { make_download_block(short_program); });
  EXPECT_EQ(error.code(), -1);
  EXPECT_EQ(error.message(), L"[Error] : Cannot read file, " + short_program + L".");
  const std::wstring missing = platform::utf8_to_wide((dir_ / "missing.bin").string());
  error = error_of([&] { make_download_block(missing); });
  // A missing file fails with a different code than a short one.
  EXPECT_EQ(error.code(), 0x6000000);
}

// The baseline command is 0x10 alone. The trial command adds 3 at byte 1 and places its arguments
// as byte 3 = first, byte 4 = second, byte 2 = third, so (5, 9, 0) fills bytes 3, 4 and 2. The
// close command is 0x65 alone.
TEST(CommandSectorTest, TimingAndCloseCommands) {
  CommandSector expected{};
  expected[0] = 0x10;
  EXPECT_EQ(make_timing_baseline_command(), expected);
  expected[1] = 3;
  expected[2] = 0;  // c
  expected[3] = 5;  // a: the oscillator index
  expected[4] = 9;  // b: the delay
  EXPECT_EQ(make_timing_trial_command(5, 9, 0), expected);
  CommandSector close{};
  close[0] = 0x65;
  EXPECT_EQ(make_close_command(), close);
}

}  // namespace
}  // namespace plessa
