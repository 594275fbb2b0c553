/*
 * Checks loading, saving and zone building of board setting files. Each test writes a user or
 * default board from the key list of board_text.h into the fixture's throw-away program directory,
 * runs load_board or save_board on a BoardSettings, and then compares fields, return codes, file
 * bytes or message box texts. Message boxes are caught by a Capture, which installs its sink for
 * its own lifetime. The return codes seen here are 0 on success, -1 for a missing, invalid or
 * non-ascending key, and -2 when the board file is not in the directory its name selects.
 */
#include "tool/config/board_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/message_box.h"
#include "platform/profile.h"
#include "tests/tool/config/board_text.h"
#include "tests/tool/config/config_fixture.h"
#include "tool/config/zone_table.h"
#include "wire/handoff_record.h"

namespace tarnbeck {
namespace {

using testing::board_text;
using testing::read_bytes;
using testing::sample_board_keys;
using testing::set_key;
using testing::write_ini;

// Installs its sink as the message sink on construction and removes it on destruction, so it must
// live across every call whose boxes the test checks; each box's text is recorded and answered
// with ok.
struct Capture {
  struct Sink : platform::MessageSink {
    platform::Answer message_box(const platform::MessageBoxRequest& r) override {
      boxes.push_back(r.text);
      return platform::Answer::ok;
    }
    void print(std::string_view) override {}
    std::vector<std::string> boxes;
  } sink;
  Capture() { platform::set_message_sink(&sink); }
  ~Capture() { platform::set_message_sink(nullptr); }
};

class BoardSettingsTest : public testing::ProgramDirectoryTest {
 protected:
  // The board goes to user_board_setting as GBK text with CR LF line ends, through write_ini.
  void write_user_board(const std::string& name, const std::vector<testing::BoardKey>& keys) {
    write_ini(user_board(name), board_text(keys));
  }
};

// Uses the three-file sample, so the expected values come straight from sample_board_keys: for
// example, file 3 starts at 3 * 1024 - 1024 = 2048 and has NandOption 3 % 4 = 3.
TEST_F(BoardSettingsTest, LoadsEveryFieldOfACompleteBoard) {
  write_user_board("line_a.ini", sample_board_keys());
  BoardSettings b;
  ASSERT_EQ(load_board(root_, "line_a.ini", b), 0);

  EXPECT_EQ(b.board_file, "line_a.ini");
  EXPECT_EQ(b.cpu_type, 2);
  EXPECT_EQ(b.force_erase, 1);  // 5 is a set flag
  EXPECT_EQ(b.format, 0);
  EXPECT_EQ(b.programme_count, 41);
  EXPECT_EQ(b.ddr_type, 2);
  EXPECT_EQ(b.serial_number, "SN-序列-0001");
  EXPECT_EQ(b.allow_replication, 1);
  EXPECT_EQ(b.max_file_count, 3);
  EXPECT_EQ(b.read_back_check, 1);
  EXPECT_EQ(b.advance_model, 1);
  EXPECT_EQ(b.end_page, 8192);
  EXPECT_EQ(b.files[2].file_name, "d:\\images\\file3.bin");
  EXPECT_EQ(b.files[2].start_addr, 2048);
  EXPECT_EQ(b.files[2].nand_option, 3);
  EXPECT_EQ(b.history[1][0], "d:\\images\\镜像2.bin");
  EXPECT_EQ(b.history[1][1], "");
  EXPECT_EQ(b.power_off_level, 1);
  EXPECT_EQ(b.power_pin, 7);
  EXPECT_EQ(b.cid_psn_model, "SD_MODEL");

  const wire::HandOffConfig& h = b.handoff_template;
  EXPECT_EQ(h.ext_clk, 12);
  EXPECT_EQ(h.cpu_clk_ratio, 28);  // 336 / 12
  EXPECT_EQ(h.phm_div, 4);
  EXPECT_EQ(h.use_uart, 1);
  EXPECT_EQ(h.baud_rate, 115200u);
  EXPECT_EQ(h.sdram_bus_16, 1);  // 16 is not 32
  // The sample's BANKS=4 gives 1 here; the descriptions test expects 0 for BANKS=2.
  EXPECT_EQ(h.sdram_banks_div4, 1);
  EXPECT_EQ(h.sdram_row_addr, 13);
  EXPECT_EQ(h.sdram_col_addr, 9);
  EXPECT_EQ(h.sdram_bus_share, 1);
  // The NAND fields come from the board's own [NAND] section, not from a description file.
  EXPECT_EQ(h.nand_page_number, 64u);
  EXPECT_EQ(h.nand_bad_block_page, 1u);
  EXPECT_EQ(h.nand_plane_num, 2u);
  EXPECT_EQ(h.nand_blocks_per_chip, 2048u);
  EXPECT_EQ(h.nand_bch_style, 1u);
  EXPECT_EQ(h.nand_page_size, 0u);  // not a board key

  // Service pages past the last zone unless the board names them.
  EXPECT_EQ(b.info_page_1, 8192);
  // With no service page keys, the defaults step from EndPage 8192 by 64 pages: 8192, 8256 and
  // 8320.
  EXPECT_EQ(b.info_page_2, 8192 + 64);
  EXPECT_EQ(b.uid_page, 8192 + 128);
}

// Each service page key overrides only its own default: InfoPage2 is not set here, so it stays at
// EndPage + 64 even though InfoPage1 moved to 128.
TEST_F(BoardSettingsTest, ServicePageKeysOverrideTheDefaults) {
  auto keys = sample_board_keys();
  set_key(keys, "Fileset", "InfoPage1", "128");
  set_key(keys, "Fileset", "UidPage", "384");
  write_user_board("pages.ini", keys);
  BoardSettings b;
  ASSERT_EQ(load_board(root_, "pages.ini", b), 0);
  EXPECT_EQ(b.info_page_1, 128);
  EXPECT_EQ(b.info_page_2, 8192 + 64);
  EXPECT_EQ(b.uid_page, 384);
}

TEST_F(BoardSettingsTest, FileCountIsClampedToEightAndMustBePositive) {
  struct Case {
    const char* value;
    int result;
    int count;
  };
  // Counts above eight are cut to eight. Zero and negative counts fail with -1 and leave the stale
  // 99, so the load stops before it stores the count.
  for (const Case& c : {Case{"12", 0, 8}, Case{"8", 0, 8}, Case{"1", 0, 1}, Case{"0", -1, 99}, Case{"-3", -1, 99}}) {
    SCOPED_TRACE(c.value);
    auto keys = sample_board_keys(8);
    set_key(keys, "Fileset", "MaxFileCount", c.value);
    write_user_board("count.ini", keys);
    BoardSettings b;
    // Each case starts from stale values, a count of 99 and a history entry in slot 8, so the test
    // can see what the load overwrote or cleared.
    b.max_file_count = 99;
    b.history[7][0] = "stale";
    EXPECT_EQ(load_board(root_, "count.ini", b), c.result);
    EXPECT_EQ(b.max_file_count, c.count);
    if (c.result == 0) {
      EXPECT_EQ(b.history[7][0], c.count == 8 ? "d:\\images\\镜像8.bin" : "");  // cleared beyond the count
      // The last counted file keeps its sample start (count - 1) * 1024: a count of 1 gives
      // files[0] at 0, and a count of 8 gives files[7] at 7168.
      EXPECT_EQ(b.files[static_cast<std::size_t>(c.count - 1)].start_addr, (c.count - 1) * 1024);
    }
  }
}

// A missing or invalid key stops the loading there: fields read before it
// keep their new values, the fields after it their old ones.
TEST_F(BoardSettingsTest, MissingOrInvalidKeysStopTheLoadAtThatKey) {
  struct Case {
    const char* section;
    const char* key;
    std::optional<std::string> value;
  };
  // Each case breaks one key, by removing it (nullopt) or by setting it to the text ERORR, to a
  // non-positive number or to an empty value; every case must fail with -1.
  const Case cases[] = {
      {"UserSetting", "DDRType", std::nullopt},
      {"SN", "SerialNumber", "ERORR"},
      {"SN", "SerialNumber", std::nullopt},
      {"Fileset", "EndPage", "-1"},
      {"File3", "NandOption", std::nullopt},
      {"OpenCardSetting", "CidPsnModel", "ERORR"},
      {"PLL", "EXTCLK", "0"},
      {"PLL", "EXTCLK", "-1"},
      {"SDRAM", "ISBUSSHARE", ""},
      {"NAND", "BCHSTYLE", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    auto keys = sample_board_keys();
    set_key(keys, c.section, c.key, c.value);
    write_user_board("broken.ini", keys);
    BoardSettings b;
    // Both fields start at the marker 77 so the test can tell how far the load got: CpuType is the
    // first key read, and PowerPin sits in OpenCardSetting.
    b.cpu_type = 77;
    b.power_pin = 77;
    EXPECT_EQ(load_board(root_, "broken.ini", b), -1);
    EXPECT_EQ(b.cpu_type, 2);  // the first key was read
    EXPECT_EQ(b.board_file, "broken.ini");
    // A break in OpenCardSetting, PLL, SDRAM or NAND comes after PowerPin was read, so PowerPin
    // holds the sample's 7; any earlier break leaves the marker 77.
    const bool before_open_card = std::string(c.section) != "OpenCardSetting" && std::string(c.section) != "PLL" &&
                                  std::string(c.section) != "SDRAM" && std::string(c.section) != "NAND";
    EXPECT_EQ(b.power_pin, before_open_card ? 77 : 7);
  }
}

// A missing FileName does not fail the load: the test expects 0 and the text ERORR in the field.
TEST_F(BoardSettingsTest, ErorrFileNameIsStoredNotRefused) {
  auto keys = sample_board_keys();
  set_key(keys, "File2", "FileName", std::nullopt);
  write_user_board("noname.ini", keys);
  BoardSettings b;
  EXPECT_EQ(load_board(root_, "noname.ini", b), 0);
  EXPECT_EQ(b.files[1].file_name, "ERORR");
}

// The test expects 80 S characters to become 63, 200 f characters to become 127, and the
// CidPsnModel text to keep its first 11 characters.
TEST_F(BoardSettingsTest, TextsAreCutToTheirBuffers) {
  auto keys = sample_board_keys();
  set_key(keys, "SN", "SerialNumber", std::string(80, 'S'));
  set_key(keys, "File1", "FileName", std::string(200, 'f'));
  set_key(keys, "OpenCardSetting", "CidPsnModel", "MMC_MODEL_TOO_LONG");
  write_user_board("long.ini", keys);
  BoardSettings b;
  ASSERT_EQ(load_board(root_, "long.ini", b), 0);
  EXPECT_EQ(b.serial_number, std::string(63, 'S'));
  EXPECT_EQ(b.files[0].file_name, std::string(127, 'f'));
  EXPECT_EQ(b.cid_psn_model, "MMC_MODEL_T");
}

// Names that is_default_board_name accepts are read from default_board_setting, and all other
// names from user_board_setting. A file of the same name in the other directory is ignored, so
// 6540_default.ini, which exists only as a user board, is not found.
TEST_F(BoardSettingsTest, BoardNamesChooseTheirDirectory) {
  write_ini(default_board("6430(B)_default.ini"), board_text(sample_board_keys()));
  write_user_board("mine.ini", sample_board_keys());
  // The same names in the other directory are not looked at.
  write_ini(default_board("mine.ini"), "");
  write_user_board("6540_default.ini", sample_board_keys());
  EXPECT_TRUE(is_default_board_name("6430(B)_default.ini"));
  EXPECT_FALSE(is_default_board_name("6430_defaults.ini"));

  BoardSettings b;
  EXPECT_EQ(load_board(root_, "6430(B)_default.ini", b), 0);
  EXPECT_EQ(b.board_file, "6430(B)_default.ini");
  EXPECT_EQ(load_board(root_, "mine.ini", b), 0);
  b.programme_count = 5;
  // A board that is not found returns -2 and leaves the settings as they were: board_file stays
  // mine.ini and the count set to 5 just before survives.
  EXPECT_EQ(load_board(root_, "6540_default.ini", b), -2);
  EXPECT_EQ(b.board_file, "mine.ini");  // unchanged
  EXPECT_EQ(b.programme_count, 5);

  // load_board_or_report returns the same -2 and also shows exactly one box naming the board.
  Capture capture;
  EXPECT_EQ(load_board_or_report(root_, "6540_default.ini", b), -2);
  EXPECT_EQ(capture.sink.boxes, std::vector<std::string>{"read ini file :  6540_default.ini ERROR"});
}

// After saving, the board must equal, byte for byte, a reference built from the same key list with
// only the saved fields changed; the serial number and start address change in memory but must not
// reach the file. The tool file's Board_Name becomes the saved board, and its other keys, such as
// Version/Cur, remain.
TEST_F(BoardSettingsTest, SaveWritesOnlyItsKeysAndLeavesTheRestByteForByte) {
  write_ini(tool_file(), "[HISTORY_BOARD]\nBoard_Name=old.ini\n[Version]\nCur=(v)\n");
  const auto keys = sample_board_keys();
  write_user_board("save.ini", keys);
  BoardSettings b;
  ASSERT_EQ(load_board(root_, "save.ini", b), 0);

  b.advance_model = 0;
  b.storage_media = 1;
  b.force_erase = 1;
  b.format = 1;
  b.programme_count = 42;
  b.history[0][2] = "e:\\新\\a.bin";
  b.files[0].start_addr = 999;  // never saved
  b.serial_number = "changed";  // never saved
  ASSERT_EQ(save_board(root_, "save.ini", b), 0);

  auto expected = keys;
  set_key(expected, "Fileset", "AdvanceModel", "0");
  set_key(expected, "UserSetting", "StorageMedia", "1");
  set_key(expected, "UserSetting", "ForceErase", "1");
  set_key(expected, "UserSetting", "Format", "1");
  set_key(expected, "UserSetting", "ProgrammeCount", "42");
  const auto reference = root_ / "reference.ini";
  write_ini(reference, board_text(expected));
  // A key that did not exist is added to its section.
  platform::profile_write_string(reference, "File1History", "2", "e:\\新\\a.bin");
  // The history keys that the sample lacks are added for every file, with slot 2 left empty for
  // files 2 and 3. They are written through the same profile function so that the bytes of both
  // files can match.
  platform::profile_write_string(reference, "File2History", "2", "");
  platform::profile_write_string(reference, "File3History", "2", "");
  EXPECT_EQ(read_bytes(user_board("save.ini")), read_bytes(reference));
  EXPECT_EQ(platform::profile_read_string(tool_file(), "HISTORY_BOARD", "Board_Name", "", 128), "save.ini");
  EXPECT_EQ(platform::profile_read_string(tool_file(), "Version", "Cur", "", 128), "(v)");
}

// The first save adds the missing history keys. The second writes identical values, so neither
// file's modification time may change. After one more count, the third save must change the
// board's bytes.
TEST_F(BoardSettingsTest, SavingUnchangedValuesLeavesTheFilesAlone) {
  write_ini(tool_file(), "[HISTORY_BOARD]\nBoard_Name=same.ini\n");
  write_user_board("same.ini", sample_board_keys());
  BoardSettings b;
  ASSERT_EQ(load_board(root_, "same.ini", b), 0);
  ASSERT_EQ(save_board(root_, "same.ini", b), 0);  // adds the history keys the sample lacks
  const auto modified = [](const std::filesystem::path& file) { return std::filesystem::last_write_time(file); };
  const auto board_before = modified(user_board("same.ini"));
  const auto tool_before = modified(tool_file());
  const std::string bytes_before = read_bytes(user_board("same.ini"));
  ASSERT_EQ(save_board(root_, "same.ini", b), 0);
  EXPECT_EQ(modified(user_board("same.ini")), board_before);
  EXPECT_EQ(modified(tool_file()), tool_before);
  ++b.programme_count;
  ASSERT_EQ(save_board(root_, "same.ini", b), 0);
  EXPECT_EQ(platform::profile_read_int(user_board("same.ini"), "UserSetting", "ProgrammeCount", -1),
            b.programme_count);
  EXPECT_NE(read_bytes(user_board("same.ini")), bytes_before);
}

// Saving to a board file that does not exist returns -2, does not create the file and leaves the
// tool file's bytes unchanged.
TEST_F(BoardSettingsTest, SaveOfAMissingBoardWritesNothing) {
  write_ini(tool_file(), "[HISTORY_BOARD]\nBoard_Name=old.ini\n");
  const std::string before = read_bytes(tool_file());
  BoardSettings b;
  b.board_file = "gone.ini";
  b.max_file_count = 1;
  EXPECT_EQ(save_board(root_, "gone.ini", b), -2);
  EXPECT_EQ(read_bytes(tool_file()), before);
  EXPECT_FALSE(std::filesystem::exists(user_board("gone.ini")));
}

// Zone i runs from file i+1's StartAddr to file i+2's, so zone 5 runs from 5 * 1024 = 5120 to
// 6144; zone 6 must end at EndPage 8192, not at file 8's start of 7168.
TEST_F(BoardSettingsTest, ZonesComeFromTheStartPagesAndTheEndPage) {
  write_user_board("zones.ini", sample_board_keys(8));
  BoardSettings b;
  ASSERT_EQ(load_board(root_, "zones.ini", b), 0);
  const ZoneTable zones = zone_table_from_board(b);
  EXPECT_EQ(zones.zone_start(0), 0);
  EXPECT_EQ(zones.zone_end(0), 1024);
  EXPECT_EQ(zones.zone_start(5), 5120);
  EXPECT_EQ(zones.zone_end(5), 6144);
  EXPECT_EQ(zones.zone_start(6), 6144);
  EXPECT_EQ(zones.zone_end(6), 8192);  // EndPage; file 8's start is not a zone bound
}

// A board with fewer files than the zones: its last file runs to EndPage, and
// nothing of a board loaded before it bounds a zone.
TEST_F(BoardSettingsTest, TheLastConfiguredFileRunsToTheEndPageAfterABoardSwitch) {
  // The three-file board is loaded twice, once into a fresh BoardSettings and once after a
  // seven-file board. Either way, files 4 to 8 must be cleared, zone 2 must run from 2048 to
  // EndPage 8192, and zone 3 must read as ending at 0.
  write_user_board("seven.ini", sample_board_keys(7));
  write_user_board("three.ini", sample_board_keys(3));
  for (const bool switched : {false, true}) {
    SCOPED_TRACE(switched ? "after a seven-file board" : "first load");
    BoardSettings b;
    if (switched) {
      ASSERT_EQ(load_board(root_, "seven.ini", b), 0);
    }
    ASSERT_EQ(load_board(root_, "three.ini", b), 0);
    for (int i = 3; i < kMaxFiles; ++i) {
      EXPECT_EQ(b.files[static_cast<std::size_t>(i)].start_addr, 0) << "file " << i + 1;
      EXPECT_TRUE(b.files[static_cast<std::size_t>(i)].file_name.empty()) << "file " << i + 1;
    }
    const ZoneTable zones = zone_table_from_board(b);
    EXPECT_EQ(zones.zone_end(1), 2048);
    EXPECT_EQ(zones.zone_start(2), 2048);
    EXPECT_EQ(zones.zone_end(2), 8192);
    EXPECT_EQ(zones.zone_end(3), 0) << "no zone past the configured files";
  }
}

// Start pages must rise strictly from file to file, and EndPage must lie above the last file's
// start. A board that breaks this fails with -1 and one box naming the board, both keys and both
// values.
TEST_F(BoardSettingsTest, StartPagesThatDoNotAscendRefuseTheBoardByName) {
  struct Case {
    const char* what;
    const char* file;
    const char* key;
    const char* value;
    std::string box;
  };
  const Case cases[] = {
      {"file 3 before file 2", "File3", "StartAddr", "512",
       "Board bad.ini: File3 StartAddr 512 does not lie above File2 StartAddr 1024!"},
      {"file 2 on file 1's page", "File2", "StartAddr", "0",
       "Board bad.ini: File2 StartAddr 0 does not lie above File1 StartAddr 0!"},
      {"end page inside the last zone", "Fileset", "EndPage", "2048",
       "Board bad.ini: EndPage 2048 does not lie above File3 StartAddr 2048!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto keys = sample_board_keys(3);
    set_key(keys, c.file, c.key, c.value);
    write_user_board("bad.ini", keys);
    Capture capture;
    BoardSettings b;
    EXPECT_EQ(load_board(root_, "bad.ini", b), -1);
    EXPECT_EQ(capture.sink.boxes, std::vector<std::string>{c.box});
  }
  // An SD board's start addresses are byte addresses with no zones.
  auto keys = sample_board_keys(3);
  set_key(keys, "UserSetting", "StorageMedia", "1");
  set_key(keys, "File3", "StartAddr", "512");
  write_user_board("sd.ini", keys);
  BoardSettings b;
  // With StorageMedia 1, file 3 at 512 below file 2's 1024 still loads, so the ascending check is
  // skipped.
  EXPECT_EQ(load_board(root_, "sd.ini", b), 0);
}

}  // namespace
}  // namespace tarnbeck
