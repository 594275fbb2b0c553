// Binding the card library and the Kavix opening sequence, against a
// stand-in library that records its calls and answers scripted codes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dynamic_library.h"
#include "tests/fixtures/fake_plessa/fake_plessa.h"
#include "tests/support/captured_messages.h"
#include "tool/jobs/cards/card_library.h"

namespace tarnbeck {
namespace {

using test_support::CapturedMessages;

constexpr const char* kDevicePath = "\\\\?\\USB#Vid_4255&Pid_1000#5&1#{198b2804-759e-4e55-afd9-9184d66f816a}";
constexpr const char* kLibraryPath =
    "open SPEC::\\\\.\\USB#Vid_4255&Pid_1000#5&1#{198b2804-759e-4e55-afd9-9184d66f816a}\n";

class CardLibraryTest : public ::testing::Test {
 protected:
  // The stand-in's control functions, from the library the tool loaded.
  void load_fake() {
    ASSERT_EQ(LoadCardLibrary(library_, FAKE_PLESSA_PATH), 1);
    ASSERT_TRUE(control_.open(FAKE_PLESSA_PATH)) << control_.error();
    set_script_ = control_.function<FakePlessaSetScript>("fake_plessa_set_script");
    calls_ = control_.function<FakePlessaCalls>("fake_plessa_calls");
    ASSERT_NE(set_script_, nullptr);
    ASSERT_NE(calls_, nullptr);
  }

  CardLibrary library_;
  platform::DynamicLibrary control_;
  FakePlessaSetScript* set_script_ = nullptr;
  FakePlessaCalls* calls_ = nullptr;
  // Holds every message box raised during one test. Each test gets a fresh fixture, so counts
  // start at zero.
  test_support::CapturedMessages boxes_;
};

TEST_F(CardLibraryTest, BindsAllEightEntryPointsOnce) {
  EXPECT_EQ(LoadCardLibrary(library_, FAKE_PLESSA_PATH), 1);
  const CardLibraryEntries& lib = library_.entries();
  EXPECT_TRUE(lib.ready);
  EXPECT_NE(lib.get_flash_id, nullptr);
  EXPECT_NE(lib.get_controller_name, nullptr);
  // Once bound, the library is not looked up again.
  EXPECT_EQ(LoadCardLibrary(library_, "/nowhere/libplessa.so"), 1);
}

TEST_F(CardLibraryTest, AMissingOrIncompleteLibraryLeavesTheToolWithoutIt) {
  const char* libraries[] = {"/nowhere/libplessa.so", FAKE_PLESSA_INCOMPLETE_PATH};
  for (const char* name : libraries) {
    // A fresh library for each pass, so the first failure cannot leave state for the second.
    CardLibrary library;
    EXPECT_EQ(LoadCardLibrary(library, name), 0) << name;
    EXPECT_FALSE(library.entries().ready);
    std::uint8_t flag = 0;
    CardLibraryFailure failure;
    // Without a bound library, opening fails before any library call. It hands back no code, only
    // the fixed text.
    EXPECT_EQ(OpenKavixCard(library, 0, kDevicePath, &flag, &failure), 0);
    EXPECT_FALSE(failure.code.has_value());
    EXPECT_EQ(failure.message, "Please Load Kavix Plessa First!");
  }
  const auto boxes = boxes_.boxes();
  // One box for each pass through the loop, two in all.
  ASSERT_EQ(boxes.size(), 2u);
  for (const auto& box : boxes) {
    EXPECT_EQ(box.text, "Please Load Kavix Plessa First!");
    EXPECT_EQ(box.caption, "Error");
    EXPECT_EQ(box.icon, platform::Icon::error);
  }
}

struct KavixCase {
  const char* what;
  FakePlessaScript script;
  std::string calls;  // after the "open ..." line
  int result;
  // Whether the error box should appear for this case.
  bool message;
};

class KavixOpening : public CardLibraryTest, public ::testing::WithParamInterface<KavixCase> {};

TEST_P(KavixOpening, CallsInOrderShowsOnlyCodes32To36AndHandsBackEveryFailure) {
  const KavixCase& c = GetParam();
  load_fake();
  FakePlessaScript script = c.script;
  script.message = "\xBF\xA8\xB4\xED";  // GBK text of the library
  // Scripts and call logs are kept per port, so an unusual port shows that OpenKavixCard passes
  // its port argument through.
  const int port = 5;
  set_script_(port, &script);
  std::uint8_t flag = 0;
  CardLibraryFailure failure;
  EXPECT_EQ(OpenKavixCard(library_, port, kDevicePath, &flag, &failure), c.result);
  EXPECT_EQ(calls_(port), kLibraryPath + c.calls);
  // Every failure hands back the library's last code and its message, for
  // the production log, whether or not a box shows it.
  if (c.result == 0) {
    // The code in force at the end, worked from the script. A close code other than -1 wins,
    // otherwise the first nonzero step code. Example: "card info fails with 40" has close -1, open
    // 0 and card info 40, so 40 is expected.
    const int last_code = c.script.after_close != -1 ? c.script.after_close
                          : c.script.after_open != 0 ? c.script.after_open
                          : c.script.after_card_info != 0 ? c.script.after_card_info
                                                          : c.script.after_open_card;
    EXPECT_EQ(failure.code, last_code);
    EXPECT_EQ(failure.message, script.message);
  } else {
    EXPECT_FALSE(failure.code.has_value());
  }
  if (c.message) {
    const auto boxes = boxes_.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    // The box shows a fixed text, not the library's message.
    EXPECT_EQ(boxes[0].text, "卡错");
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].icon, platform::Icon::error);
  } else {
    EXPECT_TRUE(boxes_.texts().empty());
  }
}

// The four numbers script the codes answered after open, card info, open card and close. A close
// value of -1 leaves the earlier code in place, which is why the log repeats it after "close".
// Only 32, 33, 34 and 36 raise a box; 31, 37 and 40 fail silently.
INSTANTIATE_TEST_SUITE_P(
    Codes, KavixOpening,
    ::testing::Values(
        KavixCase{"success", {0, 0, 0, -1, nullptr},
                  "code 0\ninfo\ncode 0\ndoopen 0\ncode 0\nclose\ncode 0\n", 1, false},
        KavixCase{"open fails with 33", {33, 0, 0, -1, nullptr}, "code 33\nclose\ncode 33\nmsg\n", 0, true},
        KavixCase{"card info fails with 40", {0, 40, 0, -1, nullptr},
                  "code 0\ninfo\ncode 40\nclose\ncode 40\nmsg\n", 0, false},
        KavixCase{"open card fails with 32", {0, 0, 32, -1, nullptr},
                  "code 0\ninfo\ncode 0\ndoopen 0\ncode 32\nclose\ncode 32\nmsg\n", 0, true},
        KavixCase{"open card fails with 36", {0, 0, 36, -1, nullptr},
                  "code 0\ninfo\ncode 0\ndoopen 0\ncode 36\nclose\ncode 36\nmsg\n", 0, true},
        KavixCase{"open card fails with 31", {0, 0, 31, -1, nullptr},
                  "code 0\ninfo\ncode 0\ndoopen 0\ncode 31\nclose\ncode 31\nmsg\n", 0, false},
        KavixCase{"open card fails with 37", {0, 0, 37, -1, nullptr},
                  "code 0\ninfo\ncode 0\ndoopen 0\ncode 37\nclose\ncode 37\nmsg\n", 0, false},
        KavixCase{"closing fails with 34", {0, 0, 0, 34, nullptr},
                  "code 0\ninfo\ncode 0\ndoopen 0\ncode 0\nclose\ncode 34\nmsg\n", 0, true}),
    [](const ::testing::TestParamInfo<KavixCase>& info) { return "case" + std::to_string(info.index); });

TEST_F(CardLibraryTest, ThePathStartsAtTheUsbPartOfTheDeviceLink) {
  load_fake();
  FakePlessaScript script;
  // A default script, under which the whole opening answers 1.
  set_script_(0, &script);
  std::uint8_t flag = 0;
  EXPECT_EQ(OpenKavixCard(library_, 0, "\\\\?\\root#USB#Vid_1&Pid_2#x", &flag), 1);
  // 33 characters is exactly the open line, newline included. "root#" and everything before "USB#"
  // are dropped.
  EXPECT_EQ(std::string(calls_(0)).substr(0, 33), "open SPEC::\\\\.\\USB#Vid_1&Pid_2#x\n");
}

}  // namespace
}  // namespace tarnbeck
