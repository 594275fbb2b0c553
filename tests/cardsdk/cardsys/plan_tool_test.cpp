// cardsys-plan from outside: a configuration tree made from the factory
// kit's card settings, a flash description, and the program's JSON read
// back with an independent decoding of the registers.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "cardsdk/settings/scramble.h"
#include "cardsdk/settings/settings_text.h"
#include "register_oracle.h"
#include "tools/cardsys-plan/flash_json.h"

namespace cardsys_plan {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// status stays -1 when popen fails or the program does not exit normally. output holds stdout and
// stderr interleaved.
struct RunResult {
  int status = -1;
  std::string output;
};

RunResult run(const std::string& command) {
  RunResult r;
  // 2>&1 sends stderr into the same pipe, so error text is searched in output just like the JSON.
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return r;
  std::array<char, 4096> chunk{};
  while (std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe)) r.output.append(chunk.data(), n);
  const int status = ::pclose(pipe);
  // Only a normal exit keeps its code. A process ended by a signal gives -1, which no test
  // expects.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string read_text(const fs::path& path) {
  // Binary mode keeps the bytes as they are on disk, so line ends reach PlanConfig::write
  // unchanged.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  // Only the first occurrence is replaced. A kit edit that drops the searched text makes the test
  // throw instead of silently running with the shipped value.
  if (at == std::string::npos) throw std::runtime_error("kit text lacks " + from);
  return text.replace(at, from.size(), to);
}

// The kit's card settings with some values changed, encoded as the card SDK
// reads them.
class PlanConfig {
 public:
  // Each test passes its own name, so trees under the test temp directory stay apart.
  explicit PlanConfig(const std::string& name) : root_(fs::path(testing::TempDir()) / name) {
    // The kit is read from TARNBECK_SOURCE_DIR, or from the working directory when the variable is
    // unset. Only copies in memory are changed.
    const char* source = std::getenv("TARNBECK_SOURCE_DIR");
    kit_ = fs::path(source ? source : ".") / "factory-kit/tool_cfg/Kavix/CardSystem";
    fs::create_directories(root_ / "CardSystem");
    // All four files are loaded up front, so change() edits memory and write() always produces the
    // complete tree.
    for (const char* file : {"CommCardSys.ini", "VendorInfo.ini", "StdCardSize.ini", "SystemBlock.ini"})
      texts_[file] = read_text(kit_ / file);
  }
  // Removes the whole tree, including flash.json and any records dumped into it.
  ~PlanConfig() { fs::remove_all(root_); }

  void change(const std::string& file, const std::string& from, const std::string& to) {
    // Changes take effect at the next write(), which rewrites every file.
    texts_[file] = replaced(texts_[file], from, to);
  }

  fs::path write(const std::string& flash_json) {
    for (const auto& [file, text] : texts_) {
      std::wstring wide;
      for (char c : text) {
        // Every \n becomes \r\n. Each byte is widened through unsigned char, so bytes above 0x7F
        // become 0x80-0xFF instead of being sign-extended.
        if (c == '\n') wide += L'\r';
        wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
      }
      // VendorInfo.ini and SystemBlock.ini are written without a seed. The other two are encoded
      // with kSettingsSeed.
      const bool plain = file == "VendorInfo.ini" || file == "SystemBlock.ini";
      std::ofstream(root_ / "CardSystem" / file, std::ios::binary)
          << plessa::encode_settings_text(wide, plain ? std::nullopt : std::optional(plessa::kSettingsSeed));
    }
    // flash.json sits beside CardSystem in the root, where plan() passes it from.
    std::ofstream(root_ / "flash.json") << flash_json;
    return root_;
  }

 private:
  fs::path root_;
  fs::path kit_;
  std::map<std::string, std::string> texts_;
};

// Runs cardsys-plan from TARNBECK_BIN_DIR, or "." when unset. extra is appended as it stands, so
// it may carry several options.
RunResult plan(const fs::path& root, const std::string& extra = "") {
  const char* bin = std::getenv("TARNBECK_BIN_DIR");
  const fs::path program = fs::path(bin ? bin : ".") / "cardsys-plan";
  return run("'" + program.string() + "' --config-root '" + root.string() + "' --flash '" +
             (root / "flash.json").string() + "' " + extra);
}

std::array<std::uint8_t, 16> register_from_hex(const std::string& text) {
  std::array<std::uint8_t, 16> image{};
  // A register must be exactly 32 hex characters; stoul throws on a pair that is not hex.
  if (text.size() != 32) throw std::runtime_error("not a 16-byte register: " + text);
  for (std::size_t i = 0; i < 16; ++i) image[i] = static_cast<std::uint8_t>(std::stoul(text.substr(2 * i, 2), nullptr, 16));
  return image;
}

std::array<std::uint8_t, 16> register_of(const Json& plan, const std::string& name) {
  // at() throws when the register is missing from the output, which fails the test.
  return register_from_hex(plan.at("registers").at(name).get<std::string>());
}

// Budget figures are read as integers from the "budget" object.
std::int64_t figure(const Json& plan, const std::string& name) {
  return plan.at("budget").at(name).get<std::int64_t>();
}

// 4096 blocks x 128 pages x 4 KiB gives 512 KiB blocks and 2 GiB per chip; kTwoChips doubles that
// to 4 GiB.
const std::string kOneChip =
    R"({"id": "ec d5 14 b6 74 ff", "chips": [0], "blocks_per_device": 4096, "dies": 1,
        "pages_per_block": 128, "page_kib": 4})";
const std::string kTwoChips =
    R"({"id": "ec d5 14 b6 74 ff", "chips": [0, 1], "blocks_per_device": 4096, "dies": 1,
        "pages_per_block": 128, "page_kib": 4})";

TEST(PlanToolTest, OneGibCardHasAVersionOneCsdAHostDecodes) {
  PlanConfig config("cardsys_plan_1g");
  config.change("StdCardSize.ini", "Type = 1;", "Type = 3;");
  config.change("StdCardSize.ini", "User Blocks = 0;", "User Blocks = 2048;");
  // Two bad blocks on chip 0, 7 and 0x100. User Blocks 2048 x 512 KiB is 1 GiB, which is 2097152
  // sectors of 512 bytes.
  const RunResult result = plan(config.write(kOneChip), "--bad 0:7,0:0x100");
  ASSERT_EQ(result.status, 0) << result.output;
  const Json plan = Json::parse(result.output);
  EXPECT_EQ(plan.at("card_type").get<std::string>(), "SD");
  EXPECT_EQ(plan.at("capacity_sectors").get<std::int64_t>(), 2097152);
  const auto csd = register_of(plan, "sd_csd");
  const auto cid = register_of(plan, "sd_cid");
  // Structure 0 with 4095, 7 and 9 is the version 1 form of 1 GiB, 4096 x 512 x 512 bytes, as in
  // CsdTest.
  EXPECT_EQ(plessa::test::register_bits(csd, 127, 126), 0u);
  EXPECT_EQ(plessa::test::register_bits(csd, 73, 62), 4095u);
  EXPECT_EQ(plessa::test::register_bits(csd, 49, 47), 7u);
  EXPECT_EQ(plessa::test::register_bits(csd, 83, 80), 9u);
  EXPECT_EQ(plessa::test::sd_csd_capacity(csd), 1ull << 30);
  EXPECT_EQ(plessa::test::sd_cid_product_name(cid), "SD1G ");
  // All four registers, SD and MMC, must be present and carry a correct CRC.
  for (const char* name : {"sd_csd", "sd_cid", "mmc_csd", "mmc_cid"})
    EXPECT_TRUE(plessa::test::register_crc_is_right(register_of(plan, name))) << name;
  // g = 4096 less two bad blocks; D as asked; the zones add up to D.
  EXPECT_EQ(figure(plan, "g"), 4094);
  EXPECT_EQ(figure(plan, "D"), 2048);
  EXPECT_EQ(figure(plan, "lut_count"), 4);
  EXPECT_EQ(figure(plan, "L"), 2);
  EXPECT_LE(figure(plan, "D") + figure(plan, "S"), figure(plan, "g"));
  std::int64_t zoned = 0;
  for (const Json& zone : plan.at("zones")) zoned += zone.at("blocks").get<std::int64_t>();
  EXPECT_EQ(zoned, 2048);
  // No role lands on a bad block.
  EXPECT_EQ(result.output.find("\"0-0007\""), std::string::npos);
  EXPECT_EQ(result.output.find("\"0-0100\""), std::string::npos);
}

TEST(PlanToolTest, TwoGibStandardCardDoublesTheBlockLength) {
  PlanConfig config("cardsys_plan_2g");
  // With this flag set, 4096 blocks x 512 KiB = 2 GiB over two chips still gets the version 1 size
  // fields.
  config.change("CommCardSys.ini", "Force SD1.1 for 4GB = 0;", "Force SD1.1 for 4GB = 1;");
  config.change("StdCardSize.ini", "Type = 1;", "Type = 3;");
  config.change("StdCardSize.ini", "User Blocks = 0;", "User Blocks = 4096;");
  const RunResult result = plan(config.write(kTwoChips));
  ASSERT_EQ(result.status, 0) << result.output;
  const Json plan = Json::parse(result.output);
  const auto csd = register_of(plan, "sd_csd");
  // READ_BL_LEN 10 gives 4096 x 512 x 1024 = 2 GiB, the version 1 form CsdTest expects at 2 GiB.
  EXPECT_EQ(plessa::test::register_bits(csd, 83, 80), 10u);
  EXPECT_EQ(plessa::test::sd_csd_capacity(csd), 2ull << 30);
  EXPECT_TRUE(plessa::test::register_crc_is_right(csd));
  EXPECT_EQ(plessa::test::sd_cid_product_name(register_of(plan, "sd_cid")), "SD2G ");
}

TEST(PlanToolTest, KitSettingsAsShippedGiveABinSizedCard) {
  PlanConfig config("cardsys_plan_kit");
  // No settings are changed: the kit as shipped, over two chips.
  const RunResult result = plan(config.write(kTwoChips));
  ASSERT_EQ(result.status, 0) << result.output;
  const Json plan = Json::parse(result.output);
  // 4 GiB of flash: the 2048 MiB bin, a high-capacity card.
  EXPECT_EQ(plan.at("high_capacity").get<bool>(), true);
  const auto csd = register_of(plan, "sd_csd");
  // Structure 1 is the version 2 CSD.
  EXPECT_EQ(plessa::test::register_bits(csd, 127, 126), 1u);
  EXPECT_GE(plessa::test::sd_csd_capacity(csd), 2048ull << 20);
  EXPECT_TRUE(plessa::test::register_crc_is_right(csd));
  EXPECT_TRUE(plessa::test::register_crc_is_right(register_of(plan, "sd_cid")));
}

TEST(PlanToolTest, RefusalsCarryTheirCodes) {
  PlanConfig config("cardsys_plan_refused");
  // The inserted line lists both chips of kTwoChips under Inactive Chip. Planning then refuses
  // with status 1 and error 83886081, which is 0x5000001.
  config.change("CommCardSys.ini", "Zone Count = 0;", "Zone Count = 0;\nInactive Chip = 0 1;");
  const fs::path root = config.write(kTwoChips);
  RunResult result = plan(root);
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.output.find("error 83886081"), std::string::npos) << result.output;
  // Chip 2 is not in the flash description. A bad option gives status 2, unlike the status 1 of a
  // planning refusal.
  result = plan(root, "--bad 2:1");
  EXPECT_EQ(result.status, 2) << result.output;
  // Replaces flash.json with only id and chips; the missing geometry is refused with status 2.
  std::ofstream(root / "flash.json") << R"({"id": "ec d5 14 b6 74 ff", "chips": [0]})";
  result = plan(root);
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.output.find("FLASH.json needs"), std::string::npos) << result.output;
}

TEST(PlanToolTest, TooSmallAFlashIsOutOfValidBlocks) {
  PlanConfig config("cardsys_plan_small");
  config.change("StdCardSize.ini", "Type = 1;", "Type = 2;");
  // 256 blocks of 512 KiB: 128 MiB, below the 1 GiB unit of its capacity list.
  const RunResult result = plan(config.write(
      R"({"id": "ec d5 14 b6 74 ff", "chips": [0], "blocks_per_device": 256, "dies": 1, "pages_per_block": 128, "page_kib": 4})"));
  // 33554435 is 0x2000003, the code CsdTest expects for a capacity that cannot be held.
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.output.find("error 33554435"), std::string::npos) << result.output;
}

TEST(FlashJson, DescriptionDefaultsAndRefusals) {
  const FlashPlanInput input = parse_flash_json(
      R"({"id": "ec d7 98 ca 54 ff", "chips": [1, 0], "blocks_per_device": 300, "dies": 3, "pages_per_block": 64,
          "page_kib": 2, "table_blocks": {"1": [4, 9]}, "mode_flag": true})");
  // Chips listed out of order come back sorted, and the maker code is the first id byte.
  EXPECT_EQ(input.flash.present_chips, (std::vector<unsigned>{0, 1}));
  EXPECT_EQ(input.flash.maker_code, 0xEC);
  EXPECT_FALSE(input.flash.single_bus);
  EXPECT_TRUE(input.flash.mode_flag);
  // 64 pages x 2 KiB gives 128 KiB blocks. planes defaults to 1 when not given.
  EXPECT_EQ(input.flash.block_kib(), 128u);
  EXPECT_EQ(input.flash.planes(), 1u);
  EXPECT_EQ(input.flash.timing[6], 58u);
  EXPECT_EQ(input.table_blocks.at(1), (plessa::TableBlocks{4, 9}));
  // Each text must throw std::invalid_argument. The cases are a non-object root, an id in upper
  // case, chip 4, a chip listed twice, 65537 blocks, an unknown key, a fractional count, a refused
  // table_blocks entry, a one-entry timing, truncated text, a key given twice, and 40 levels of
  // nesting.
  const char* const bad[] = {
      "[]",
      R"({"id": "EC D7 98 CA 54 FF", "chips": [0], "blocks_per_device": 1, "dies": 1, "pages_per_block": 1, "page_kib": 1})",
      R"({"id": "ec d7 98 ca 54 ff", "chips": [4], "blocks_per_device": 1, "dies": 1, "pages_per_block": 1, "page_kib": 1})",
      R"({"id": "ec d7 98 ca 54 ff", "chips": [0, 0], "blocks_per_device": 1, "dies": 1, "pages_per_block": 1, "page_kib": 1})",
      R"({"id": "ec d7 98 ca 54 ff", "chips": [0], "blocks_per_device": 65537, "dies": 1, "pages_per_block": 1, "page_kib": 1})",
      R"({"id": "ec d7 98 ca 54 ff", "chips": [0], "blocks_per_device": 1, "dies": 1, "pages_per_block": 1, "page_kib": 1, "x": 1})",
      R"({"id": "ec d7 98 ca 54 ff", "chips": [0], "blocks_per_device": 1.5, "dies": 1, "pages_per_block": 1, "page_kib": 1})",
      R"({"id": "ec d7 98 ca 54 ff", "chips": [0], "blocks_per_device": 8, "dies": 1, "pages_per_block": 1, "page_kib": 1, "table_blocks": {"1": [0, 1]}})",
      R"({"id": "ec d7 98 ca 54 ff", "chips": [0], "blocks_per_device": 8, "dies": 1, "pages_per_block": 1, "page_kib": 1, "timing": [1]})",
      R"({"id": "ec d7 98 ca 54 ff", "chips": [0])",
      R"({"id": "ec d7 98 ca 54 ff", "id": "ec d7 98 ca 54 ff"})",
      R"([[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]])",
  };
  for (const char* text : bad) EXPECT_THROW(parse_flash_json(text), std::invalid_argument) << text;
}

TEST(FlashJson, RefusalsNameWhatIsWrong) {
  const std::string geometry = R"("chips": [0], "blocks_per_device": 8, "dies": 1, "pages_per_block": 1, "page_kib": 1)";
  // Each refusal's what() must contain the given fragment. The cases are a missing closing brace,
  // a key repeated inside table_blocks and at the top level, a non-boolean page_map, planes at
  // 2^64 - 1, a numeric id, and 41 levels of nesting against the limit of 32.
  const std::pair<std::string, const char*> cases[] = {
      {R"({"id": "ec d7 98 ca 54 ff", )" + geometry, "FLASH.json is no valid JSON"},
      {R"({"id": "ec d7 98 ca 54 ff", )" + geometry + R"(, "table_blocks": {"0": [0, 1], "0": [2, 3]}})",
       "has the key \"0\" twice"},
      {R"({"id": "ec d7 98 ca 54 ff", )" + geometry + R"(, "dies": 1})", "has the key \"dies\" twice"},
      {R"({"id": "ec d7 98 ca 54 ff", )" + geometry + R"(, "page_map": 1})", "page_map must be true or false"},
      {R"({"id": "ec d7 98 ca 54 ff", )" + geometry + R"(, "planes": 18446744073709551615})", "planes is out of range"},
      {R"({"id": 7, )" + geometry + "}", "id must be a string"},
      {"[" + std::string(40, '[') + std::string(41, ']'), "nesting deeper than 32"},
  };
  for (const auto& [text, message] : cases) {
    try {
      (void)parse_flash_json(text);
      ADD_FAILURE() << "accepted " << text;
    } catch (const std::invalid_argument& error) {
      EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
    }
  }
}

// The kit's two-plane part, driven two planes at a time with its planes kept
// in step (traits words 5 and 6 = 2, word 8 set, word 24 = 1); planes
// alternate in the lowest block bit.
const std::string kTwoPlaneChip =
    R"({"id": "ec d3 55 9a 68 ff", "chips": [0], "blocks_per_device": 4096, "dies": 1,
        "pages_per_block": 128, "page_kib": 4, "planes": 2,
        "traits": [2, 1, 4096, 128, 4, 2, 2, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 128, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0]})";

const Json& role_list(const Json& plan, const std::string& object, const std::string& role) {
  return plan.at(object).at(role);
}

// Takes the hex block after the dash of a chip-block address and ignores the chip.
std::uint32_t block_number(const std::string& address) {
  return static_cast<std::uint32_t>(std::stoul(address.substr(address.find('-') + 1), nullptr, 16));
}

TEST(PlanToolTest, TwoPlanePartPutsEveryRandomWriteDataSetOnBothPlanesOfOneGroup) {
  PlanConfig config("cardsys_plan_two_plane");
  config.change("StdCardSize.ini", "Type = 1;", "Type = 3;");
  config.change("StdCardSize.ini", "User Blocks = 0;", "User Blocks = 2048;");
  // A single bad block, 0x203 on chip 0.
  const RunResult result = plan(config.write(kTwoPlaneChip), "--bad 0:0x203");
  ASSERT_EQ(result.status, 0) << result.output;
  const Json plan = Json::parse(result.output);
  const Json& sets = role_list(plan, "roles", "random_write_data");
  const Json& planes = role_list(plan, "role_planes", "random_write_data");
  ASSERT_FALSE(sets.empty());
  ASSERT_EQ(sets.size(), planes.size());
  // Each Random Write data set is two blocks on planes 0 then 1. With the plane in bit 0, equal
  // block >> 1 means one group, and the low bits must be 0 then 1.
  for (std::size_t table = 0; table < sets.size(); ++table) {
    const Json& blocks = sets[table];
    const Json& set_planes = planes[table];
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(set_planes[0].get<int>(), 0);
    EXPECT_EQ(set_planes[1].get<int>(), 1);
    const std::uint32_t first = block_number(blocks[0].get<std::string>());
    const std::uint32_t second = block_number(blocks[1].get<std::string>());
    EXPECT_EQ(first >> 1, second >> 1) << "table " << table;
    EXPECT_EQ(first & 1, 0u);
    EXPECT_EQ(second & 1, 1u);
  }
  // Every role's plane is printed; the bad block's group is on no role.
  EXPECT_EQ(role_list(plan, "role_planes", "sub_system_root").size(), 2u);
  EXPECT_EQ(role_list(plan, "role_planes", "lut").size(), role_list(plan, "roles", "lut").size());
  // Only the bad block's own address is searched for.
  EXPECT_EQ(result.output.find("\"0-0203\""), std::string::npos);
}

TEST(PlanToolTest, FixedSubSystemRootBlocksComeFromTheSystemBlockList) {
  PlanConfig config("cardsys_plan_fixed");
  // Both the CommCardSys.ini switch and the SystemBlock.ini key must be on. Three blocks are
  // listed, and the first two are used in listed order.
  config.change("CommCardSys.ini", "Ini System Block = 0;", "Ini System Block = 1;");
  config.change("StdCardSize.ini", "Type = 1;", "Type = 3;");
  config.change("StdCardSize.ini", "User Blocks = 0;", "User Blocks = 2048;");
  config.change("SystemBlock.ini", "Sub System Root Block = 0;", "Sub System Root Block = 1;");
  config.change("SystemBlock.ini", "Count = 2;", "Count = 2;\nSub System Root Block = 0-01a0 0-01a1 0-01a4;");
  const RunResult result = plan(config.write(kTwoPlaneChip));
  ASSERT_EQ(result.status, 0) << result.output;
  const Json planned = Json::parse(result.output);
  const Json& roots = role_list(planned, "roles", "sub_system_root");
  ASSERT_EQ(roots.size(), 2u);
  EXPECT_EQ(roots[0].get<std::string>(), "0-01a0");
  EXPECT_EQ(roots[1].get<std::string>(), "0-01a1");
  // Nothing else is given those blocks, nor the third listed one's partner.
  EXPECT_EQ(result.output.find("\"0-01a0\""), result.output.rfind("\"0-01a0\""));
  EXPECT_EQ(result.output.find("\"0-01a1\""), result.output.rfind("\"0-01a1\""));

  PlanConfig illegal("cardsys_plan_fixed_illegal");
  illegal.change("CommCardSys.ini", "Ini System Block = 0;", "Ini System Block = 1;");
  illegal.change("SystemBlock.ini", "Sub System Root Block = 0;", "Sub System Root Block = 1;");
  // "0-01-2" has two dashes. Planning refuses with status 1, passing the parser's code -1 and
  // message through.
  illegal.change("SystemBlock.ini", "Count = 2;", "Count = 2;\nSub System Root Block = 0-01-2 0-01a1;");
  const RunResult refused = plan(illegal.write(kTwoPlaneChip));
  EXPECT_EQ(refused.status, 1) << refused.output;
  EXPECT_NE(refused.output.find("error -1: Illegal system block in 0-01-2 0-01a1"), std::string::npos)
      << refused.output;
}

TEST(FlashJson, RecordFactsDefaultToTheDescriptionAndAreRefusedWhenWrong) {
  const std::string geometry =
      R"({"id": "ec d7 98 ca 54 ff", "chips": [0, 2], "blocks_per_device": 8, "dies": 1, "pages_per_block": 64,
          "page_kib": 4)";
  // With geometry only, the controller takes its default model with no extended query and no page
  // map. Chips 0 and 2 are present, chip 1 is not, and each present chip's raw id is the
  // description id.
  const FlashPlanInput plain = parse_flash_json(geometry + "}");
  EXPECT_EQ(plain.controller_model, L"KX883R0M");
  EXPECT_FALSE(plain.extended_query);
  EXPECT_FALSE(plain.page_map);
  EXPECT_TRUE(plain.identified.chips[2].present);
  EXPECT_FALSE(plain.identified.chips[1].present);
  EXPECT_EQ(plain.identified.chips[2].raw_id, (plessa::RawFlashId{0xec, 0xd7, 0x98, 0xca, 0x54, 0xff}));
  // 64 pages (base code 0), 64 x 8 rows in two row address bytes (high
  // nibble 1), 4 segments (code 2).
  EXPECT_EQ(plain.identified.chips[0].geometry_code, 0x12u);
  // Parity bytes default to 0.
  EXPECT_EQ(plain.identified.ecc_parity_bytes, 0u);

  // raw_ids overrides chip 0 only, and its first byte becomes the maker code 0x98; chip 2 keeps
  // the description id. A null in table_blocks becomes -1.
  const FlashPlanInput given = parse_flash_json(
      geometry + R"(, "raw_ids": {"0": "98 d7 98 ca 54 00"}, "geometry_code": 20, "parity_bytes": 42,
                     "controller": "KX886R0N", "pages": [0, 1, 5], "segments": [1, 3],
                     "table_blocks": {"2": [null, 3]}})");
  EXPECT_EQ(given.controller_model, L"KX886R0N");
  EXPECT_TRUE(given.extended_query);  // the model answers its extended query
  EXPECT_TRUE(given.page_map);        // pages are left out
  EXPECT_EQ(given.flash.maker_code, 0x98);
  EXPECT_EQ(given.identified.chips[0].raw_id[5], 0x00);
  EXPECT_EQ(given.identified.chips[2].raw_id[5], 0xff);
  EXPECT_EQ(given.identified.chips[2].geometry_code, 20u);
  EXPECT_EQ(given.identified.ecc_parity_bytes, 42u);
  EXPECT_EQ(given.pages, (std::vector<std::uint32_t>{0, 1, 5}));
  EXPECT_EQ(given.segments, (std::vector<std::uint32_t>{1, 3}));
  EXPECT_EQ(given.table_blocks.at(2), (plessa::TableBlocks{-1, 3}));  // no block for the first table

  // Each extra member is appended to the same geometry and must be refused with the given fragment
  // in what().
  const std::pair<std::string, const char*> cases[] = {
      {R"(, "raw_ids": {"1": "ec d7 98 ca 54 ff"}})", "raw_ids keys must be present chips"},
      {R"(, "raw_ids": {"0": "ec d7 98 ca 54"}})", "raw_ids entries must be six hex bytes"},
      {R"(, "raw_ids": ["ec d7 98 ca 54 ff"]})", "raw_ids must be an object"},
      {R"(, "geometry_code": 256})", "geometry_code must be 1-255"},
      {R"(, "parity_bytes": -1})", "parity_bytes must be 0-255"},
      {R"(, "controller": "KX999"})", "controller must be a supported model"},
      {R"(, "pages": [64]})", "pages must be 0-63"},
      {R"(, "pages": []})", "pages must list distinct numbers 0-63"},
      {R"(, "segments": [0, 0]})", "segments must list distinct numbers 0-3"},
  };
  for (const auto& [extra, message] : cases) {
    try {
      (void)parse_flash_json(geometry + extra);
      ADD_FAILURE() << "accepted " << extra;
    } catch (const std::invalid_argument& error) {
      EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
    }
  }
}

// The staged kit's configuration root: card settings, flash files and the
// Bank Code firmware as the line uses them.
fs::path kit_root() {
  // The staged kit under TARNBECK_BIN_DIR, not the source copy PlanConfig uses. The test at the
  // end of the file shows a PlanConfig tree cannot build records.
  const char* bin = std::getenv("TARNBECK_BIN_DIR");
  return fs::path(bin ? bin : ".") / "tool_cfg" / "Kavix";
}

// The same command as plan(), but against the kit root and a flash.json kept elsewhere.
RunResult plan_on_kit(const fs::path& flash_json, const std::string& extra) {
  const char* bin = std::getenv("TARNBECK_BIN_DIR");
  const fs::path program = fs::path(bin ? bin : ".") / "cardsys-plan";
  return run("'" + program.string() + "' --config-root '" + kit_root().string() + "' --flash '" +
             flash_json.string() + "' " + extra);
}

class RecordDumpTest : public testing::Test {
 protected:
  void SetUp() override {
    // Removing first clears a tree left over from an earlier run; both tests of this fixture use
    // this one path.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::ofstream(dir_ / "flash.json") << kTwoChips;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_ = fs::path(testing::TempDir()) / "cardsys_plan_dump";
};

TEST_F(RecordDumpTest, EveryRecordIsWrittenWhereThePlanPutsItsRole) {
  const fs::path out = dir_ / "records" / "card0";
  // One bad block on chip 1. The dump goes into nested directories that do not exist yet.
  const RunResult result = plan_on_kit(dir_ / "flash.json", "--bad 1:7 --dump-records '" + out.string() + "'");
  ASSERT_EQ(result.status, 0) << result.output;
  const Json plan = Json::parse(result.output);
  // records.json lists every record with its role, file, block and size in bytes.
  const Json index = Json::parse(read_text(out / "records.json"));
  const std::size_t page_bytes = index.at("page_bytes").get<std::size_t>();
  EXPECT_EQ(page_bytes, 4096u);

  std::map<std::string, std::vector<Json>> by_role;
  for (const Json& record : index.at("records")) {
    const std::string file = record.at("file").get<std::string>();
    const std::string bytes = read_text(out / file);
    // Each file's size must match its entry in the index.
    EXPECT_EQ(bytes.size(), record.at("bytes").get<std::size_t>()) << file;
    by_role[record.at("role").get<std::string>()].push_back(record);
    const std::string role = record.at("role").get<std::string>();
    // The System Entry takes two pages, Bank Code a whole number of KiB, and every other record
    // exactly one page.
    if (role == "System Entry") {
      EXPECT_EQ(bytes.size(), 2 * page_bytes);  // its 7 KiB in whole pages
    } else if (role == "Bank Code") {
      EXPECT_EQ(bytes.size() % 1024, 0u) << file;
    } else {
      EXPECT_EQ(bytes.size(), page_bytes) << file;
    }
  }
  // The System Entry is the last record in the index.
  EXPECT_EQ(index.at("records").back().at("file"), "system_entry.bin");
  // count() only checks that each role is in the map, not how many records it has.
  for (const char* role : {"Sub System Root", "LUT Root", "LUT", "Random Write Table", "Seq Write Table", "Bank Code",
                           "System Entry"})
    EXPECT_EQ(by_role.count(role), 1u) << role;
  // There is one LUT record per LUT in the budget, numbered from 0, so the second is lut_1.bin.
  EXPECT_EQ(by_role["LUT"].size(), static_cast<std::size_t>(figure(plan, "lut_count")));
  EXPECT_EQ(by_role["LUT"][1].at("file"), "lut_1.bin");
  EXPECT_EQ(by_role["Bank Code"][0].at("file"), "bank_code_0.bin");
  // Each record's block must equal the block the plan's JSON gives that role.
  EXPECT_EQ(by_role["Sub System Root"][0].at("block"), plan.at("roles").at("sub_system_root")[0]);
  EXPECT_EQ(by_role["System Entry"][0].at("block"), plan.at("roles").at("system_entry"));
  EXPECT_EQ(by_role["Seq Write Table"][0].at("block"), plan.at("roles").at("seq_write_tables")[0]);

  // The controller finds the System Entry by the marker at its start.
  const std::string entry = read_text(out / "system_entry.bin");
  // The first 10 bytes must be the marker exactly.
  EXPECT_EQ(entry.substr(0, 10), "tRamBoxQ5=");
}

TEST_F(RecordDumpTest, AFileInTheWayOfTheDirectoryIsRefused) {
  // A plain file stands where --dump-records must make its directory.
  std::ofstream(dir_ / "taken") << "x";
  const RunResult result = plan_on_kit(dir_ / "flash.json", "--dump-records '" + (dir_ / "taken").string() + "'");
  EXPECT_EQ(result.status, 2) << result.output;
  EXPECT_NE(result.output.find("--dump-records: cannot make the directory"), std::string::npos) << result.output;
  // Nothing is printed as if the plan had gone through.
  EXPECT_EQ(result.output.find("\"card_type\""), std::string::npos) << result.output;
}

// A configuration tree with the card settings only: the records lack their
// firmware, so neither files nor the plan come out.
TEST(PlanToolTest, RecordsThatCannotBeBuiltLeaveNoFiles) {
  PlanConfig config("cardsys_plan_no_firmware");
  const fs::path root = config.write(kTwoChips);
  // The records cannot be built here: status 1, an error line, no JSON, and no records directory,
  // so nothing is left half written.
  const RunResult result = plan(root, "--dump-records '" + (root / "records").string() + "'");
  EXPECT_EQ(result.status, 1) << result.output;
  EXPECT_NE(result.output.find("cardsys-plan: error"), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find("\"card_type\""), std::string::npos) << result.output;
  EXPECT_FALSE(fs::exists(root / "records"));
}

TEST(FlashJson, BadBlockList) {
  // Items are chip:block separated by commas, with the block in decimal or 0x hex. An empty string
  // gives an empty list.
  EXPECT_EQ(parse_bad_blocks("0:5,1:0x10"), (std::vector<std::pair<unsigned, std::uint32_t>>{{0, 5}, {1, 16}}));
  EXPECT_TRUE(parse_bad_blocks("").empty());
  // Refused: no colon, a trailing comma, a non-numeric chip, a negative block and a missing chip.
  for (const char* text : {"0", "0:5,", "a:1", "0:-1", ":1"}) EXPECT_THROW(parse_bad_blocks(text), std::invalid_argument) << text;
}

}  // namespace
}  // namespace cardsys_plan
