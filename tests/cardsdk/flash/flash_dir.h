/*
 * Gives each test its own temporary directory, named after the running test, and writes settings
 * files into it from plain text in the encoded form the settings readers expect. The directory and
 * everything in it is removed when the object is destroyed. Copying is disabled so that exactly
 * one object owns the directory and removes it.
 */
#pragma once
// A temporary flash directory with scrambled settings files written from
// plain text, as the kit ships them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "cardsdk/settings/scramble.h"
#include "cardsdk/settings/settings_text.h"
#include "platform/codepage.h"

namespace plessa::test {

class FlashDirectory {
 public:
  // The test name in the path keeps tests from sharing a directory. create_directories also
  // accepts a directory left behind by an earlier run.
  FlashDirectory() {
    dir_ = std::filesystem::temp_directory_path() /
           ("plessa_flash_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::create_directories(dir_);
  }
  ~FlashDirectory() { std::filesystem::remove_all(dir_); }
  FlashDirectory(const FlashDirectory&) = delete;
  FlashDirectory& operator=(const FlashDirectory&) = delete;

  void write(const char* name, const std::wstring& text) {
    // The file holds only what encode_settings_text produces with kSettingsSeed, written in binary
    // so no line-ending translation alters the encoded bytes.
    std::ofstream(dir_ / name, std::ios::binary) << encode_settings_text(text, kSettingsSeed);
  }
  std::wstring path() const { return platform::utf8_to_wide(dir_.string()); }

 private:
  std::filesystem::path dir_;
};

}  // namespace plessa::test
