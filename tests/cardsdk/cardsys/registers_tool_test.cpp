// cardsys-registers: its options, its JSON and one run of the program on a
// settings file.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "register_oracle.h"
#include "register_settings_fixture.h"
#include "tools/cardsys-registers/options.h"
#include "tools/cardsys-registers/registers_json.h"

namespace cardsys_registers {
namespace {

namespace fs = std::filesystem;

// Two settings options are given, the second as --scrambled-settings, and each keeps its order and
// scrambled flag. The maker code is the first byte of the flash id, 0x98 here. The logical block
// size and the timing come from defaults because no option sets them.
TEST(RegistersToolTest, OptionDefaultsAndMakerFromTheId) {
  const Options o = parse_options({"--settings", "a.ini", "--scrambled-settings", "b.ini", "--user-bytes", "0x40000000",
                                   "--flash-id", "98 d7 98 ca 54 ff", "--chips", "2"});
  ASSERT_EQ(o.settings.size(), 2u);
  EXPECT_FALSE(o.settings[0].scrambled);
  EXPECT_TRUE(o.settings[1].scrambled);
  EXPECT_EQ(o.inputs.capacity.user_bytes, 0x40000000u);
  EXPECT_EQ(o.inputs.capacity.logical_block_kib, 512u);
  EXPECT_EQ(o.inputs.flash.maker_code, 0x98);
  EXPECT_EQ(o.inputs.flash.chip_count, 2u);
  EXPECT_EQ(o.inputs.flash.timing, default_timing());
}

// Each command line lacks a required option or value, gives a malformed number ("1x"), or gives a
// value the parser refuses (5 chips, three traits, an unknown option). Every one must throw
// invalid_argument.
TEST(RegistersToolTest, BadCommandLinesAreRejected) {
  const std::vector<std::vector<std::string>> cases = {
      {"--user-bytes", "1"},
      {"--settings", "a.ini"},
      {"--settings", "a.ini", "--user-bytes", "1x"},
      {"--settings", "a.ini", "--user-bytes", "1", "--chips", "5"},
      {"--settings", "a.ini", "--user-bytes", "1", "--traits", "1 2 3"},
      {"--settings", "a.ini", "--user-bytes", "1", "--bogus"},
      {"--settings"},
  };
  // The last argument is printed so a failure shows which case was accepted.
  for (const auto& args : cases) EXPECT_THROW(parse_options(args), std::invalid_argument) << args.back();
}

// A status of -1 means popen failed or the child did not exit normally.
struct RunResult {
  int status = -1;
  std::string output;
};

// Runs the command through the shell with stderr folded into stdout, so error text lands in
// output. It reads 4 KiB chunks until fread returns 0, then keeps the exit code from pclose.
RunResult run(const std::string& command) {
  RunResult r;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return r;
  std::array<char, 4096> chunk{};
  while (std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe)) r.output.append(chunk.data(), n);
  const int status = ::pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Matches only the compact form "key":" with no space after the colon. It returns the text up to
// the next double quote, or an empty string when the key is absent.
std::string json_string(const std::string& json, const std::string& key) {
  const std::string marker = "\"" + key + "\":\"";
  const std::size_t at = json.find(marker);
  if (at == std::string::npos) return {};
  return json.substr(at + marker.size(), json.find('"', at + marker.size()) - at - marker.size());
}

// Hex text maps two characters per byte, byte 0 first. Any length other than 32 throws, so a
// missing key (an empty string) fails the test instead of decoding as zeros.
std::array<std::uint8_t, 16> register_from_hex(const std::string& text) {
  std::array<std::uint8_t, 16> image{};
  if (text.size() != 32) throw std::runtime_error("not a 16-byte register: " + text);
  for (std::size_t i = 0; i < 16; ++i) image[i] = static_cast<std::uint8_t>(std::stoul(text.substr(2 * i, 2), nullptr, 16));
  return image;
}

// The settings are written as UTF-16LE behind an FF FE byte order mark, low byte then high byte of
// each character. The test then runs the built program and checks its registers with the
// independent oracle, not with the library that produced them.
TEST(RegistersToolTest, ProgramPrintsRegistersAHostDecodes) {
  const fs::path dir = fs::path(testing::TempDir()) / "cardsys_registers_tool";
  fs::create_directories(dir);
  const fs::path file = dir / "CommCardSys.ini";
  {
    std::ofstream out(file, std::ios::binary);
    out.put(static_cast<char>(0xFF)).put(static_cast<char>(0xFE));
    for (wchar_t c : plessa::test::register_settings_text()) {
      out.put(static_cast<char>(c & 0xFF)).put(static_cast<char>((c >> 8) & 0xFF));
    }
  }
  const char* bin = std::getenv("TARNBECK_BIN_DIR");
  // The program is looked up in the directory named by the environment variable, or in the current
  // directory when the variable is unset.
  const fs::path program = fs::path(bin ? bin : ".") / "cardsys-registers";
  // Both paths are single-quoted so the shell keeps paths with spaces as one argument.
  const RunResult result = run("'" + program.string() + "' --settings '" + file.string() + "' --user-bytes 1073741824");
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_NE(result.output.find("\"card_type\":\"SD\",\"high_capacity\":false"), std::string::npos) << result.output;
  const auto csd = register_from_hex(json_string(result.output, "sd_csd"));
  const auto cid = register_from_hex(json_string(result.output, "sd_cid"));
  EXPECT_EQ(plessa::test::sd_csd_capacity(csd), 1073741824u);
  // For a standard CSD the oracle computes (c_size + 1) << (mult + 2 + read_bl_len). With c_size
  // 4095 and mult 7, 1 GiB = 2^30 = 2^12 << 18 leaves read_bl_len at 9.
  EXPECT_EQ(plessa::test::register_bits(csd, 73, 62), 4095u);
  EXPECT_EQ(plessa::test::register_bits(csd, 49, 47), 7u);
  // The fixture sets Product Name to "SD" with Auto Product Name on. The expected five-character
  // name is "SD1G" followed by a space.
  EXPECT_EQ(plessa::test::sd_cid_product_name(cid), "SD1G ");
  EXPECT_TRUE(plessa::test::register_crc_is_right(csd));
  EXPECT_TRUE(plessa::test::register_crc_is_right(cid));
  // 1024 hex characters are the 512 bytes of the Ext CSD.
  EXPECT_EQ(json_string(result.output, "ext_csd").size(), 1024u);

  // A settings file that does not exist must end the program with exit code 1 and print this error
  // code in decimal.
  const RunResult missing = run("'" + program.string() + "' --settings '" + (dir / "none.ini").string() +
                                "' --user-bytes 1073741824");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.output.find("error 100663296"), std::string::npos) << missing.output;
  // The directory is removed only when no ASSERT above has returned early.
  fs::remove_all(dir);
}

}  // namespace
}  // namespace cardsys_registers
