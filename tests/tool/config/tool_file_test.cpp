/*
 * Tests for the tool file: the version and last board name it falls back to when it lacks them,
 * the board list built from its BOARD_NAME section and filtered by CPU type, and the CPU type
 * table with its fallback for types outside the table.
 */
#include "tool/config/tool_file.h"

#include <gtest/gtest.h>

#include "tests/tool/config/config_fixture.h"
#include "tool/config/cpu_types.h"

namespace tarnbeck {
namespace {

using testing::write_ini;

using ToolFileTest = testing::ProgramDirectoryTest;

TEST_F(ToolFileTest, VersionAndLastBoardHaveDefaults) {
  // Before any tool file is written here, both readers give their defaults.
  EXPECT_EQ(read_tool_version(root_), "(Version 2.73.6.b)");
  EXPECT_EQ(read_last_board_name(root_), "6325_default.ini");
  // The board name is returned byte for byte, Chinese characters included.
  write_ini(tool_file(), "[Version]\nCur=(Version 3.0)\n[history_board]\nboard_name = 产线A.ini\n");
  EXPECT_EQ(read_tool_version(root_), "(Version 3.0)");
  EXPECT_EQ(read_last_board_name(root_), "产线A.ini");
}

TEST_F(ToolFileTest, ListsTheDefaultBoardThenUserBoardsOfTheSameCpuType) {
  // Five boards are counted but board4 has no key and missing.ini has no file; both are passed
  // over without failing the list. b.ini is CPU type 3, so type 2's list keeps only a.ini and
  // 产线C.ini after its default board.
  write_ini(tool_file(),
            "[TOTAL_BOARD]\ntotal_board_number=5\n[BOARD_NAME]\n"
            "board0=a.ini\nboard1=b.ini\nboard2=missing.ini\nboard3=产线C.ini\n");  // board4 absent: "ERORR"
  write_ini(user_board("a.ini"), "[UserSetting]\nCpuType=2\n");
  write_ini(user_board("b.ini"), "[UserSetting]\nCpuType=3\n");
  write_ini(user_board("产线C.ini"), "[UserSetting]\nCpuType=2\n");

  BoardList list;
  ASSERT_EQ(list_boards(root_, 2, "产线C.ini", list), 0);
  EXPECT_EQ(list.entries, (std::vector<std::string>{"6325_default.ini", "a.ini", "产线C.ini"}));
  // selected is the index in entries of the remembered name; a name that matches nothing leaves it
  // at 0, the default board.
  EXPECT_EQ(list.selected, 2);

  ASSERT_EQ(list_boards(root_, 2, "A.ini", list), 0);  // exact, case-sensitive comparison
  EXPECT_EQ(list.selected, 0);

  // Type 4 has no user board, so only its default board is listed.
  ASSERT_EQ(list_boards(root_, 4, "b.ini", list), 0);
  EXPECT_EQ(list.entries, (std::vector<std::string>{"6430(B)_default.ini"}));

  ASSERT_EQ(list_boards(root_, 3, "b.ini", list), 0);
  EXPECT_EQ(list.entries, (std::vector<std::string>{"6105B_default.ini", "b.ini"}));
  EXPECT_EQ(list.selected, 1);
}

TEST_F(ToolFileTest, MissingBoardCountLeavesTheListAlone) {
  write_ini(tool_file(), "[BOARD_NAME]\nboard0=a.ini\n");
  // With no total_board_number the call returns -1 and entries and selected stay as they were.
  BoardList list{{"keep"}, 0};
  EXPECT_EQ(list_boards(root_, 2, "a.ini", list), -1);
  EXPECT_EQ(list.entries, std::vector<std::string>{"keep"});
}

TEST(CpuTypes, TableAndFallback) {
  struct Case {
    int type;
    std::string_view directory;
    std::string_view board;
    std::uint32_t address;
  };
  // Types 6 and -1 lie outside the table and get type 0's entry; the stage-one address differs
  // between types (0x80000000 or 0x80002000).
  for (const Case& c : {Case{0, "6210\\", "6210_default.ini", 0x80000000u},
                        Case{3, "6105B\\", "6105B_default.ini", 0x80002000u},
                        Case{4, "6430\\", "6430(B)_default.ini", 0x80000000u},
                        Case{5, "6540\\", "6540_default.ini", 0x80002000u},
                        Case{6, "6210\\", "6210_default.ini", 0x80000000u},
                        Case{-1, "6210\\", "6210_default.ini", 0x80000000u}}) {
    SCOPED_TRACE(c.type);
    const CpuTypeInfo& info = cpu_type_info(c.type);
    EXPECT_EQ(info.directory, c.directory);
    EXPECT_EQ(info.default_board, c.board);
    EXPECT_EQ(info.stage_one_address, c.address);
  }
}

}  // namespace
}  // namespace tarnbeck
