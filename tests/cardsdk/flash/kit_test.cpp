// The staged factory kit's flash settings: every file reads back through the
// library, and every part the simulator models is listed with the geometry
// the simulated chip has.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "cardsdk/flash/bad_block_mark.h"
#include "cardsdk/flash/flash.h"
#include "cardsdk/settings/ini_file.h"
#include "cardsdk/settings/scramble.h"
#include "platform/codepage.h"
#include "sim/nand_flash.h"
#include "tools/plessa-settings/settings_commands.h"

namespace plessa {
namespace {

std::filesystem::path kit_root() {
  const char* bin = std::getenv("TARNBECK_BIN_DIR");
  return std::filesystem::path(bin ? bin : "bin") / "tool_cfg" / "Kavix";
}

std::wstring flash_directory() { return platform::utf8_to_wide((kit_root() / "Flash").string()); }

TEST(KitTest, EverySettingsFileReadsBack) {
  const std::pair<const char*, bool> files[] = {
      {"Flash/FlashSupportList.ini", true}, {"Flash/FlashTraits.ini", true},     {"Flash/FlashTiming.ini", true},
      {"Flash/BadBlockTest.ini", true},     {"Flash/BadBlkMark.ini", true},      {"Flash/ReadRetryTable.ini", true},
      {"CardSystem/CommCardSys.ini", true}, {"CardSystem/StdCardSize.ini", true}, {"CardSystem/VendorInfo.ini", false},
      {"CardSystem/SystemBlock.ini", false},
  };
  for (const auto& [file, scrambled] : files) {
    std::ostringstream out, err;
    EXPECT_EQ(settings_tool::show(kit_root() / file, scrambled, out, err), 0) << file << ": " << err.str();
    EXPECT_FALSE(out.str().empty()) << file;
  }
}

// The settings key of a part: its ID bytes in lower-case hex, a five-byte
// ID completed with "ff".
std::wstring id_key(const qvsim::NandPart& part) {
  std::wstring key;
  for (std::size_t i = 0; i < 6; ++i) {
    const unsigned byte = i < part.id.size() ? part.id[i] : 0xFF;
    constexpr const wchar_t* digits = L"0123456789abcdef";
    if (i != 0) key += L' ';
    key += digits[byte >> 4];
    key += digits[byte & 0xF];
  }
  return key;
}

TEST(KitTest, EverySimulatedPartIsListedWithItsGeometryAndTiming) {
  flash_support_list().Load(flash_directory() + CFlashSupportList::kFileName);
  EXPECT_EQ(flash_support_list().size(), 6u);
  for (const qvsim::NandPart& part : qvsim::nand_parts()) {
    SCOPED_TRACE(part.name);
    FlashIdRecord record{};
    record.fill(0xFF);
    std::fill_n(record.begin(), 6, 0x00);  // a five-byte part answers something else in byte 5
    std::copy(part.id.begin(), part.id.end(), record.begin());
    CFlash flash;
    flash.SetFlashIds(record, 0);
    flash.LoadTraits(flash_directory());
    EXPECT_EQ(flash.first_part_name(), platform::utf8_to_wide(part.name));
    EXPECT_EQ(flash.blocks_per_device(), part.blocks_per_chip);
    EXPECT_EQ(flash.pages_per_block(), part.pages_per_block);
    EXPECT_EQ(flash.spare_bytes(), part.spare_size);
    EXPECT_EQ(flash.segments_per_page() * 1024, part.page_size);
    flash_support_list().Check(12, flash.part_name_list());
    flash.LoadTiming(flash_directory(), 0, L"", 0);
    EXPECT_GT(flash.timing().speed_1, 0);
    // The bad block scan needs to know where the factory marks the part.
    EXPECT_GT(read_bad_block_mark_config(flash_directory(), id_key(part)).mark_count, 0u);
  }
}

}  // namespace
}  // namespace plessa
