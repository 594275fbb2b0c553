#pragma once
// A small skymedi folder for one test: "DefaultOpenCardSetting.ini" naming
// five files per model for one flash, the files themselves with sizes of
// the test's choosing, and "You_Parameter_CID.bin".

#include <cstdint>
#include <filesystem>
#include <array>
#include <map>
#include <string>

#include "tests/support/scratch_directory.h"
#include "tool/jobs/cards/card_info.h"

namespace tarnbeck::job_testing {

// Flash identification bytes 0-14 of the block used by these tests.
inline CardInfoBlock skymedi_block(std::uint8_t model) {
  CardInfoBlock block{};
  for (std::size_t i = 0; i < 15; ++i) block[i] = static_cast<std::uint8_t>(0xA0 + i);
  block[15] = kSkymediController;
  block[17] = kCidLayoutNone;
  block[34] = model;
  return block;
}

inline std::array<std::uint8_t, 15> test_flash_id() {
  std::array<std::uint8_t, 15> id{};
  for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(0xA0 + i);
  return id;
}

// File content: each byte tells the file (tag) and the position, so that
// packed data can be traced back to where it came from.
inline std::string tagged_bytes(char tag, std::size_t size) {
  std::string bytes(size, tag);
  for (std::size_t i = 0; i < size; i += 97) bytes[i] = static_cast<char>(i / 97);
  return bytes;
}

class SkymediFolder {
 public:
  // sizes: file key ("File0", "File1", "File2", "LLF", "FDM") -> bytes.
  // The files are named for the flash with identification bytes flash_id.
  explicit SkymediFolder(const std::map<std::string, std::size_t>& sizes,
                         const std::array<std::uint8_t, 15>& flash_id = test_flash_id()) {
    std::string section;
    for (std::uint8_t b : flash_id) {
      const char* digits = "0123456789ABCDEF";
      section += digits[b >> 4];
      section += digits[b & 15];
    }
    std::string ini = "[Maverick_Bin]\r\n";
    const char* models[] = {"6633SD", "6633MMC", "6617SD", "6811MMC"};
    for (const char* model : models) {
      for (int i = 0; i < 3; ++i) {
        ini += std::string(model) + "_File" + std::to_string(i) + "=" + file_name("File" + std::to_string(i)) + "\r\n";
      }
    }
    ini += "[" + section + "]\r\n";
    for (const char* model : models) {
      ini += std::string(model) + "_LLF_Parameter=" + file_name("LLF") + "\r\n";
      ini += std::string(model) + "_FDM_File=" + file_name("FDM") + "\r\n";
    }
    platform::testing::write_bytes(dir_ / "DefaultOpenCardSetting.ini", ini);
    const char tags[] = {'0', '1', '2', 'L', 'F'};
    const char* keys[] = {"File0", "File1", "File2", "LLF", "FDM"};
    for (int i = 0; i < 5; ++i) {
      auto it = sizes.find(keys[i]);
      if (it != sizes.end()) platform::testing::write_bytes(dir_ / file_name(keys[i]), tagged_bytes(tags[i], it->second));
    }
    std::string cid(512, '\0');
    const unsigned char register_bytes[15] = {0x03, 0x53, 0x44, 0x53, 0x4B, 0x4D, 0x4F, 0x44,
                                              0x10, 0xAA, 0xBB, 0xCC, 0xDD, 0x01, 0x2C};
    for (int i = 0; i < 15; ++i) cid[static_cast<std::size_t>(i)] = static_cast<char>(register_bytes[i]);
    platform::testing::write_bytes(dir_ / "You_Parameter_CID.bin", cid);
  }

  static std::string file_name(const std::string& key) { return "part_" + key + ".bin"; }
  const std::filesystem::path& path() const { return dir_.path(); }
  std::string read(const std::string& name) const { return platform::testing::read_bytes(dir_ / name); }

 private:
  platform::testing::ScratchDirectory dir_;
};

}  // namespace tarnbeck::job_testing
