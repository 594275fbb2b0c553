#pragma once
// A throw-away program directory with a configuration tree, for the tests of
// the configuration layer and the production log.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>

#include "platform/codepage.h"
#include "platform/paths.h"

namespace tarnbeck::testing {

// Writes UTF-8 text as a GBK file with CR LF line ends, as stations author them.
inline void write_ini(const std::filesystem::path& file, std::string_view utf8) {
  std::filesystem::create_directories(file.parent_path());
  std::string crlf;
  for (char c : utf8) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  std::ofstream(file, std::ios::binary) << platform::utf8_to_gbk(crlf);
}

inline std::string read_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class ProgramDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    root_ = std::filesystem::temp_directory_path() /
            ("tarnbeck-config-test-" + std::to_string(rd()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(root_ / "tool_cfg" / "default_board_setting");
    std::filesystem::create_directories(root_ / "tool_cfg" / "user_board_setting");
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  std::filesystem::path default_board(std::string_view name) const {
    return root_ / "tool_cfg" / "default_board_setting" / name;
  }
  std::filesystem::path user_board(std::string_view name) const {
    return root_ / "tool_cfg" / "user_board_setting" / name;
  }
  std::filesystem::path tool_file() const { return root_ / "tool_cfg" / "config.ini"; }

  std::filesystem::path root_;
};

}  // namespace tarnbeck::testing
