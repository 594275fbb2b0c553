/*
 * Tests device discovery against a registry kept in a temporary directory named by
 * TARNBECK_REGISTRY. The fixture writes instance keys holding a SymbolicLink string and a
 * Control\Linked word; scan_device_classes builds the instance table from them, and update_slots
 * hands linked instances to eight port slots. Opening goes through device endpoints registered in
 * this process, with IdleDevice standing in for hardware, and message boxes are captured so their
 * texts can be checked. Order matters: the scan must come before update_slots, and each Linked
 * value must be set before the poll that should see it.
 */
#include "tool/device/discovery.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/message_box.h"
#include "platform/registry.h"

namespace tarnbeck {
namespace {

// Records each message box text and answers ok, so a test can check exactly which errors discovery
// showed. Printed text is dropped.
class CapturingSink : public platform::MessageSink {
 public:
  platform::Answer message_box(const platform::MessageBoxRequest& r) override {
    boxes.push_back(r.text);
    return platform::Answer::ok;
  }
  void print(std::string_view) override {}
  std::vector<std::string> boxes;
};

// An in-process device that accepts everything; enough to be opened.
class IdleDevice : public platform::DeviceEndpoint {
 public:
  bool control(std::uint32_t, const std::uint8_t*, std::uint8_t*) override { return true; }
  bool write(const void*, std::size_t) override { return true; }
  // A failing read does no harm, because opening a device never reads from it.
  bool read(void*, std::size_t) override { return false; }
};

class DiscoveryTest : public ::testing::Test {
 protected:
  // A random directory name keeps concurrent or earlier runs from sharing a registry. The sink is
  // installed so that error boxes are recorded instead of shown.
  void SetUp() override {
    std::random_device rd;
    root_ = std::filesystem::temp_directory_path() / ("tarnbeck-registry-test-" + std::to_string(rd()));
    std::filesystem::create_directories(root_);
    ::setenv("TARNBECK_REGISTRY", root_.c_str(), 1);
    platform::set_message_sink(&sink_);
  }
  // The sink is removed before the fixture member it points to is destroyed. Endpoints are
  // unregistered because their registration outlives the test.
  void TearDown() override {
    platform::set_message_sink(nullptr);
    for (const auto& path : registered_) platform::unregister_device_endpoint(path);
    ::unsetenv("TARNBECK_REGISTRY");
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  // Instance names sort like the driver's ("##?#USB#Vid_...#0001#{class}").
  static std::string instance_name(int n) {
    char name[64];
    // %04d zero-pads the number, so instance names sort in numeric order, as the table order
    // depends on.
    std::snprintf(name, sizeof name, "##?#USB#Vid_1493&Pid_6210#%04d#", n);
    return name + std::string(kDeviceInterfaceClass);
  }
  static std::string link_of(int n) {
    char link[96];
    std::snprintf(link, sizeof link, "\\\\?\\USB#Vid_1493&Pid_6210#%04d#", n);
    return link + std::string(kDeviceInterfaceClass);
  }
  // The link subkey "#" holds the SymbolicLink value, and its Control subkey holds Linked.
  static std::string link_key(int n) { return std::string(kDeviceClassKey) + instance_name(n) + "\\#"; }

  // Every instance starts unplugged (Linked is 0) until a test links it.
  void add_instance(int n, std::string link = {}) {
    ASSERT_TRUE(platform::registry_write_string(link_key(n), "SymbolicLink", link.empty() ? link_of(n) : link));
    set_linked(n, 0);
  }
  void set_linked(int n, std::uint32_t linked) {
    ASSERT_TRUE(platform::registry_write_dword(link_key(n) + "\\Control", "Linked", linked));
  }
  void serve(int n) {
    platform::register_device_endpoint(link_of(n), std::make_shared<IdleDevice>());
    registered_.push_back(link_of(n));
  }

  // The device numbers of the slots, 0 for a slot that is not linked.
  std::vector<int> linked_numbers() const {
    std::vector<int> numbers;
    for (const PortSlot& s : discovery_.slots()) numbers.push_back(s.linked ? s.device_number : 0);
    return numbers;
  }

  std::filesystem::path root_;
  CapturingSink sink_;
  DeviceDiscovery discovery_;
  std::vector<std::string> registered_;
};

TEST_F(DiscoveryTest, ScanBuildsTheInstanceTable) {
  add_instance(1);
  // The prefix is 26 characters long, so the padding brings the whole link to exactly 80 or 79
  // characters.
  add_instance(2, "\\\\?\\USB#Vid_1493&Pid_6210#" + std::string(80 - 26, 'x'));  // 80 characters
  add_instance(3, "\\\\?\\USB#Vid_1493&Pid_6210#" + std::string(79 - 26, 'y'));  // 79 characters
  discovery_.scan_device_classes();
  ASSERT_EQ(discovery_.instances().size(), 3u);
  const DeviceInstance& first = discovery_.instances()[0];
  EXPECT_EQ(first.instance_key, std::string(kDeviceClassKey) + instance_name(1) + "\\");
  EXPECT_EQ(first.link_key, first.instance_key + "#\\");
  EXPECT_EQ(first.control_key, first.link_key + "Control\\");
  EXPECT_EQ(first.symbolic_link, link_of(1));
  EXPECT_EQ(discovery_.instances()[1].symbolic_link, "");  // too long for the buffer: missing
  EXPECT_EQ(discovery_.instances()[2].symbolic_link.size(), 79u);
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(DiscoveryTest, MissingClassKeyFindsNothing) {
  discovery_.scan_device_classes();
  discovery_.update_slots();
  int port = 0;
  std::string path;
  EXPECT_EQ(discovery_.first_linked_port(port, path), 0);
  EXPECT_TRUE(discovery_.instances().empty());
}

// Up to 128 instances are accepted silently. A 129th is left out of the table and reported with a
// box.
TEST_F(DiscoveryTest, MoreThan128InstancesAreReported) {
  for (int n = 1; n <= 128; ++n) add_instance(n);
  discovery_.scan_device_classes();
  EXPECT_EQ(discovery_.instances().size(), 128u);
  EXPECT_TRUE(sink_.boxes.empty());

  add_instance(129);
  set_linked(129, 1);
  discovery_.scan_device_classes();
  EXPECT_EQ(discovery_.instances().size(), 128u);
  EXPECT_EQ(sink_.boxes, std::vector<std::string>{"ERROR::Please Delete some device driver!!"});
  // Instance 129 is linked but was never entered in the table, so no slot can receive it.
  discovery_.update_slots();
  EXPECT_EQ(linked_numbers(), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0}));  // never served
}

TEST_F(DiscoveryTest, NewInstancesTakeTheLowestFreeSlotsInDeviceNumberOrder) {
  for (int n = 1; n <= 10; ++n) add_instance(n);
  discovery_.scan_device_classes();
  set_linked(7, 1);
  discovery_.update_slots();
  set_linked(5, 1);
  set_linked(3, 1);  // two new devices in one poll
  discovery_.update_slots();
  // Device 7 arrived in an earlier poll. Devices 3 and 5 arrived in the same poll and were placed
  // in device-number order after it.
  EXPECT_EQ(linked_numbers(), (std::vector<int>{7, 3, 5, 0, 0, 0, 0, 0}));
  EXPECT_EQ(discovery_.slots()[1].path, link_of(3));

  for (int n = 1; n <= 10; ++n) set_linked(n, 1);
  discovery_.update_slots();
  EXPECT_EQ(linked_numbers(), (std::vector<int>{7, 3, 5, 1, 2, 4, 6, 8}));  // 9 and 10 get no port
}

TEST_F(DiscoveryTest, ADeviceThatReturnsGetsItsSlotBack) {
  for (int n = 1; n <= 4; ++n) add_instance(n);
  discovery_.scan_device_classes();
  set_linked(2, 1);
  set_linked(3, 1);
  discovery_.update_slots();
  ASSERT_EQ(linked_numbers(), (std::vector<int>{2, 3, 0, 0, 0, 0, 0, 0}));

  set_linked(2, 0);  // unplugged: the slot keeps its number
  discovery_.update_slots();
  EXPECT_EQ(linked_numbers(), (std::vector<int>{0, 3, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(discovery_.slots()[0].device_number, 2);

  // Device 1 arrives as device 2 comes back, in one poll: although device 1
  // is enumerated first, device 2 has its slot again and device 1 takes the
  // next free one.
  set_linked(1, 1);
  set_linked(2, 1);
  discovery_.update_slots();
  EXPECT_EQ(linked_numbers(), (std::vector<int>{2, 3, 1, 0, 0, 0, 0, 0}));

  // Device 3 leaves and comes back while device 4 is plugged into a free port.
  set_linked(3, 0);
  discovery_.update_slots();
  set_linked(3, 1);
  set_linked(4, 1);
  discovery_.update_slots();
  EXPECT_EQ(linked_numbers(), (std::vector<int>{2, 3, 1, 4, 0, 0, 0, 0}));

  int port = 0;
  std::string path;
  set_linked(2, 0);
  ASSERT_EQ(discovery_.first_linked_port(port, path), 1);
  EXPECT_EQ(port, 2);
  EXPECT_EQ(path, link_of(3));
}

// A path with no registered endpoint fails six times, one box each time, before giving up with -1
// and a nonzero error.
TEST_F(DiscoveryTest, OpenTriesSixTimesThenGivesUp) {
  int error = 0;
  EXPECT_EQ(open_device_path(link_of(42), &error), -1);
  EXPECT_NE(error, 0);
  EXPECT_EQ(sink_.boxes, std::vector<std::string>(6, "Invalid handle!"));

  sink_.boxes.clear();
  serve(42);
  platform::DeviceHandle handle = open_device_path(link_of(42), &error);
  ASSERT_NE(handle, -1);
  EXPECT_EQ(error, 0);
  EXPECT_TRUE(sink_.boxes.empty());

  EXPECT_EQ(close_device_handle(handle), 1);
  // close_device_handle takes the handle by reference and resets it to -1.
  EXPECT_EQ(handle, -1);

  DeviceContext context;
  context.device_path = link_of(42);
  ASSERT_EQ(open_device(context), 1);
  EXPECT_NE(context.handle, -1);
  EXPECT_EQ(close_device(context), 1);
  EXPECT_EQ(context.handle, -1);
  context.device_path = link_of(43);
  EXPECT_EQ(open_device(context), -1);
  EXPECT_EQ(context.handle, -1);
  EXPECT_EQ(sink_.boxes.size(), 6u);
  // Closing a handle that is already -1 still reports success. A handle that was never opened
  // returns -1 and is left unchanged.
  EXPECT_EQ(close_device_handle(handle), 1);  // already closed
  platform::DeviceHandle stale = 12345;
  EXPECT_EQ(close_device_handle(stale), -1);
  EXPECT_EQ(stale, 12345);
}

// The index counts only linked instances. With instances 2 and 4 linked, index 1 means instance 4.
TEST_F(DiscoveryTest, OpenByIndexCountsPresentDevicesOnly) {
  for (int n = 1; n <= 4; ++n) {
    add_instance(n);
    serve(n);
  }
  set_linked(2, 1);
  set_linked(4, 1);
  int error = 0;
  platform::DeviceHandle handle = open_device_by_index(1, &error);  // the second present one: instance 4
  ASSERT_NE(handle, -1);
  EXPECT_EQ(close_device_handle(handle), 1);
  platform::unregister_device_endpoint(link_of(4));
  EXPECT_EQ(open_device_by_index(1, &error), -1);  // instance 4 is no longer served
  EXPECT_NE(error, 0);
  // Asking past the present devices returns -1 with error 259. Unlike a failed open, it shows no
  // box.
  EXPECT_EQ(open_device_by_index(2, &error), -1);
  EXPECT_EQ(error, 259);
  EXPECT_TRUE(sink_.boxes.empty());
}

// The leading "\\?\" is replaced by "\\.\" and "SPEC::" is put in front. The rest of the path,
// including its case, is kept.
TEST(CardLibraryPath, StartsAtTheUsbInstancePath) {
  EXPECT_EQ(card_library_path("\\\\?\\USB#Vid_1493&Pid_6210#5&1a#{198b2804-759e-4e55-afd9-9184d66f816a}"),
            "SPEC::\\\\.\\USB#Vid_1493&Pid_6210#5&1a#{198b2804-759e-4e55-afd9-9184d66f816a}");
  EXPECT_EQ(card_library_path("\\\\?\\usb#vid_1493&pid_6210#1#{x}"), "SPEC::\\\\.\\usb#vid_1493&pid_6210#1#{x}");
}

}  // namespace
}  // namespace tarnbeck
