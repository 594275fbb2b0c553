// How each progress message changes its port's row.

#include "tool/console/core/progress_row.h"

#include <gtest/gtest.h>

#include "tool/device/progress.h"
#include "wire/ports.h"
#include "tool/config/file_slots.h"

namespace tarnbeck {
namespace {

// A DP_STAGE value picks the label from this array by index; 8 and -1 fall outside it.
const std::array<std::string, kMaxFiles> kNames{"nand.bin", "loader.bin", "def_boot.bin", "img_boot.bin",
                                                     "minios.bin", "res.bin",  "vfat.bin",     "extra.bin"};

struct Message {
  int code;
  std::int32_t value;
};

// The messages go in order to port 4. last_redraws is what the last apply returned, because the
// loop keeps only that value.
struct Case {
  const char* name;
  std::vector<Message> messages;
  std::string text;
  float fraction;
  bool last_redraws;
};

class ProgressRowsTest : public ::testing::TestWithParam<Case> {};

TEST_P(ProgressRowsTest, RowAfterMessages) {
  const Case& c = GetParam();
  ProgressRows rows;
  bool redraw = false;
  for (const Message& m : c.messages) redraw = rows.apply(4, m.code, m.value, kNames);
  EXPECT_EQ(rows.row(4).progress_text, c.text);
  EXPECT_FLOAT_EQ(rows.row(4).fraction, c.fraction);
  EXPECT_EQ(redraw, c.last_redraws);
  // Row 3 keeps its default "0%", which shows that apply touches only the port it is given.
  EXPECT_EQ(rows.row(3).progress_text, "0%");  // other rows untouched
}

// The cases show the following. The fraction is value/100 for boot and percent, but DP_BOOT 100
// and success or failure give 100.0. A percent of 150 keeps "150%" in the text with a fraction of
// 0.5. DP_STAGE changes only the label and reports no redraw. An unknown code returns false and
// leaves the row alone.
INSTANTIATE_TEST_SUITE_P(
    Codes, ProgressRowsTest,
    ::testing::Values(
        Case{"boot", {{DP_BOOT, 50}}, "BOOT..Please Waite50%", 0.5f, true},
        Case{"boot_full", {{DP_BOOT, 100}}, "BOOT..Please Waite100%", 100.0f, true},
        Case{"reset", {{DP_BOOT, 50}, {DP_RESET, 0}}, "0%", 0.0f, true},
        Case{"stage_keeps_text", {{DP_BOOT, 100}, {DP_RESET, 0}, {DP_STAGE, 1}}, "0%", 0.0f, false},
        Case{"percent_under_stage_label", {{DP_STAGE, 1}, {DP_PERCENT, 37}}, "loader.bin37%", 0.37f, true},
        Case{"percent_keeps_boot_label", {{DP_BOOT, 100}, {DP_PERCENT, 20}}, "BOOT..Please Waite20%", 0.2f, true},
        Case{"percent_wraps_past_100", {{DP_STAGE, 0}, {DP_PERCENT, 150}}, "nand.bin150%", 0.5f, true},
        Case{"success", {{DP_PERCENT, 10}, {DP_SUCCESS, 100}}, "成功", 100.0f, true},
        Case{"failure", {{DP_PERCENT, 10}, {DP_FAILURE, 0}}, "失败", 100.0f, true},
        Case{"slot_8_names_no_file", {{DP_STAGE, 8}, {DP_PERCENT, 5}}, "5%", 0.05f, true},
        Case{"negative_slot", {{DP_STAGE, -1}, {DP_PERCENT, 5}}, "5%", 0.05f, true},
        Case{"unknown_code", {{DP_PERCENT, 5}, {6, 99}}, "5%", 0.05f, false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(ProgressRowsPorts, MessagesForPortsOutsideTheListAreIgnored) {
  ProgressRows rows;
  // A port outside the row list makes apply return false and changes no row. Each row still shows
  // "0%" and a row number of port + 1.
  for (int port : {-1, 8, 255}) EXPECT_FALSE(rows.apply(port, DP_SUCCESS, 100, kNames));
  for (int port = 0; port < wire::kPortCount; ++port) {
    EXPECT_EQ(rows.row(port).progress_text, "0%");
    EXPECT_EQ(rows.row(port).row_number, std::to_string(port + 1));
  }
}

// Labels are kept per port, so port 1's boot label does not replace port 0's stage label.
TEST(ProgressRowsPorts, EachPortKeepsItsOwnLabel) {
  ProgressRows rows;
  rows.apply(0, DP_STAGE, 2, kNames);
  rows.apply(1, DP_BOOT, 0, kNames);
  rows.apply(0, DP_PERCENT, 1, kNames);
  rows.apply(1, DP_PERCENT, 2, kNames);
  EXPECT_EQ(rows.row(0).progress_text, "def_boot.bin1%");
  EXPECT_EQ(rows.row(1).progress_text, "BOOT..Please Waite2%");
}

}  // namespace
}  // namespace tarnbeck
