// The qvsim program as the tool meets it: registry instances, devices served
// over their sockets, plugging and unplugging, the production line, faults
// and the trace file.

#include <gtest/gtest.h>

#include <fstream>

#include "platform/registry.h"
#include "sim/piece_crc.h"
#include "sim/registry_publisher.h"
#include "tests/sim/host.h"
#include "tests/support/qvsim_process.h"
#include "wire/nand_word.h"
#include "wire/requests.h"

namespace qvsim {
namespace {

using test::Host;
using test::pattern;
using test::QvsimProcess;

// Drives a real qvsim process through its command line and standard output, and checks what it
// publishes in the registry and what it serves over each device link. The helpers build an
// instance's registry key from instance_for_port, then read its Linked flag and its SymbolicLink;
// every test opens Host objects on those links. Each test waits for an acknowledging line such as
// "ready" or "ok" before looking at the registry or opening a link. Each test ends with quit or
// wait_exit, so the exit code and the cleared Linked flags can be checked.
std::string instance_key(unsigned port) {
  return std::string(device_classes_key) + "\\" + instance_for_port(port).key_name;
}

// Reads Linked under the instance's #\Control key; the tests expect 1 while a device is plugged on
// the port and 0 when none is.
std::optional<std::uint32_t> linked(unsigned port) {
  return platform::registry_read_dword(instance_key(port) + "\\#\\Control", "Linked");
}

// A missing SymbolicLink becomes an empty path.
std::string link_of(unsigned port) {
  return platform::registry_read_string(instance_key(port) + "\\#", "SymbolicLink").value_or("");
}

// With two devices on four instances, only ports 0 and 1 start linked. Unplug, plug, an
// out-of-range port and exit are then checked in order, each step building on the state the
// previous one left.
TEST(QvsimProgram, PublishesInstancesAndFollowsPlugCommands) {
  QvsimProcess sim({"--devices", "2", "--instances", "4"});
  ASSERT_TRUE(sim.started());
  ASSERT_TRUE(sim.wait_for("ready"));
  const auto subkeys = platform::registry_enum_subkeys(device_classes_key);
  ASSERT_EQ(subkeys.size(), 4u);
  for (unsigned port = 0; port < 4; ++port) {
    // Subkeys come back in port order, so the index and the port match.
    EXPECT_EQ(subkeys[port], instance_for_port(port).key_name);
    const std::string link = link_of(port);
    EXPECT_TRUE(link.starts_with("\\\\?\\USB#Vid")) << link;
    EXPECT_TRUE(link.ends_with("#{198b2804-759e-4e55-afd9-9184d66f816a}")) << link;
    EXPECT_LE(link.size(), 79u);
    EXPECT_EQ(linked(port), port < 2 ? 1u : 0u) << port;
  }

  {
    // The scope closes this handle on port 1 before the link is opened again below.
    Host host(link_of(1));
    ASSERT_TRUE(host.is_open());
    EXPECT_EQ(host.cpu_info(), "QV6430V1");
    sim.send("unplug 1");
    ASSERT_TRUE(sim.wait_for("ok"));
    EXPECT_EQ(linked(1), 0u);
    // A handle opened before the unplug stays open, but its requests now fail.
    EXPECT_FALSE(host.cpu_info()) << "the device is gone";
  }
  Host gone(link_of(1));
  EXPECT_FALSE(gone.is_open());
  // A fresh open of the unplugged link fails as if the device path did not exist.
  EXPECT_EQ(gone.open_error(), platform::device_error_file_not_found);

  sim.send("plug 3");
  ASSERT_TRUE(sim.wait_for("ok"));
  EXPECT_EQ(linked(3), 1u);
  // The card library names the device "\\.\USB#Vid..." instead of "\\?\...".
  std::string library_path = link_of(3);
  // Index 2 is the '?' after the two leading backslashes; the dotted form must open too.
  library_path[2] = '.';
  Host library(library_path);
  EXPECT_TRUE(library.is_open());

  sim.send("plug 9");
  // Port 9 lies outside the four instances, so the command is refused with the valid range and
  // nothing is plugged.
  ASSERT_TRUE(sim.wait_for("error: no port 9 (ports 0-3)"));
  EXPECT_EQ(sim.quit(), 0);
  // Quitting with code 0 sets Linked back to 0 on every instance, including port 3 plugged above.
  for (unsigned port = 0; port < 4; ++port) EXPECT_EQ(linked(port), 0u) << "cleared on exit";
}

// With zero devices, all 129 instance keys are still published in sorted order, and the last one
// (port 128) stays unlinked.
TEST(QvsimProgram, RegistersAsManyInstancesAsAsked) {
  QvsimProcess sim({"--devices", "0", "--instances", "129"});
  ASSERT_TRUE(sim.wait_for("ready"));
  const auto subkeys = platform::registry_enum_subkeys(device_classes_key);
  ASSERT_EQ(subkeys.size(), 129u);
  EXPECT_TRUE(std::is_sorted(subkeys.begin(), subkeys.end()));
  EXPECT_EQ(linked(128), 0u);
  EXPECT_EQ(sim.quit(), 0);
}

// A 6430 booted and programmed over the socket, with every request in the
// trace file.
TEST(QvsimProgram, ServesABootAndAProgramOverTheSocketAndTracesThem) {
  char pattern_dir[] = "/tmp/qvsim-trace-XXXXXX";
  const std::filesystem::path dir = ::mkdtemp(pattern_dir);
  const std::filesystem::path trace = dir / "trace.jsonl";
  {
    QvsimProcess sim({"--chip", "6430", "--trace", trace.string()});
    ASSERT_TRUE(sim.wait_for("ready"));
    Host host(link_of(0));
    ASSERT_TRUE(host.is_open());
    // Boots the chip to the stage whose CPU info reads Boot6430 before any NAND request is made.
    ASSERT_TRUE(test::boot_and_configure(host, 0x80000000, test::handoff_record(2048, 64, 64)));
    EXPECT_EQ(host.cpu_info(), "Boot6430");

    // The piece is 64 pages of 2048 bytes plus one zeroed page whose first four bytes hold the
    // little-endian CRC of the data pages: 65 pages, or 133120 bytes, in all.
    std::vector<std::uint8_t> data = pattern(64 * 2048, 3);
    data.resize(data.size() + 2048, 0);
    test::put_le32(data.data() + 64 * 2048, piece_crc32(data.data(), 64 * 2048));
    ASSERT_TRUE(host.write(data));
    // Programs all 65 pages starting at page 64; 128 is the status a successful program answers
    // here.
    ASSERT_TRUE(host.request(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, 64));
    ASSERT_TRUE(host.request(wire::QV6210_USB_IOCTL_SET_DATA_LENGTH, 65));
    ASSERT_TRUE(host.nand(wire::NAND_OP_PROGRAM, 1, 2));
    EXPECT_EQ(host.status(), 128u);
    // The read asks for only the 64 data pages, so the comparison covers the data and not the CRC
    // page.
    ASSERT_TRUE(host.request(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, 64));
    ASSERT_TRUE(host.request(wire::QV6210_USB_IOCTL_SET_DATA_LENGTH, 64));
    ASSERT_TRUE(host.nand(wire::NAND_OP_READ, 0, 2));
    const auto back = host.read(64 * 2048);
    ASSERT_TRUE(back);
    EXPECT_TRUE(std::equal(back->begin(), back->end(), data.begin()));
    EXPECT_EQ(host.status(), 128u);
    // Data and status have both been consumed, so even a one-byte read fails.
    EXPECT_FALSE(host.read(1)) << "nothing more to read";
    EXPECT_TRUE(host.request(wire::QV6210_USB_IOCTL_RAM_OPS, 1));
    // RAM_OPS with argument 1 resets the device, which the program reports as a reset on port 0.
    ASSERT_TRUE(sim.wait_for("reset 0"));
    EXPECT_EQ(sim.quit(), 0);
  }
  // The trace file is read after the process scope has ended; each line holds one request's JSON
  // record.
  std::ifstream in(trace);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 10u);
  // The first record is GET_CPU_INFO with sequence 1, no input or output bytes, and all-zero
  // digests.
  EXPECT_EQ(lines.front(),
            "{\"device\":\"port0\",\"seq\":1,\"request\":\"GET_CPU_INFO\",\"code\":2228224,\"arg\":0,\"in\":0,"
            "\"in_digest\":\"0000000000000000\",\"out\":0,\"out_digest\":\"0000000000000000\",\"ok\":true}");
  // The program request is found by its op field; its input size of 133120 is the 65 pages written
  // above.
  const auto program = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("\"op\":6") != std::string::npos;
  });
  ASSERT_NE(program, lines.end());
  EXPECT_NE(program->find("\"arg\":8454"), std::string::npos) << *program;  // 0x2106
  EXPECT_NE(program->find("\"in\":133120"), std::string::npos) << *program;
  EXPECT_NE(program->find("\"status\":128"), std::string::npos) << *program;
  // The reset is the last request traced.
  EXPECT_NE(lines.back().find("\"request\":\"RAM_OPS\",\"code\":2228256,\"arg\":1"), std::string::npos)
      << lines.back();
  std::filesystem::remove_all(dir);
}

// --fault-port confines both faults to port 1. That port answers the replaced CPU info string and
// fails its first SET_DATA_ADDRESS but serves the repeat, while port 0 behaves as a plain 6320.
TEST(QvsimProgram, FaultOptionsReachTheChosenPortOnly) {
  QvsimProcess sim({"--devices", "2", "--fault", "answer=QVXXXXV1", "--fault", "fail=0x220004@1",
                    "--fault-port", "1", "--chip", "6320"});
  ASSERT_TRUE(sim.wait_for("ready"));
  Host plain(link_of(0));
  Host faulty(link_of(1));
  EXPECT_EQ(plain.cpu_info(), "QV6320V1");
  EXPECT_EQ(faulty.cpu_info(), "QVXXXXV1");
  EXPECT_TRUE(plain.request(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, 0x80002000));
  EXPECT_FALSE(faulty.request(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, 0x80002000));
  EXPECT_TRUE(faulty.request(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, 0x80002000));
}

// Production line: two ports kept populated, three devices in all; each
// device reset by "the tool" is replaced, and the program ends by itself.
TEST(QvsimProgram, ProductionLineReplacesResetDevicesAndStops) {
  // Replacement and absence delays are zero, so a new device follows each reset at once.
  QvsimProcess sim({"--line", "2", "--stop-after", "3", "--replace-delay", "0", "--absent", "0"});
  unsigned resets = 0;
  // Output ends when the process exits; if it ends before "finished", the reset count below fails.
  while (auto line = sim.next_line()) {
    if (line->starts_with("plugged ")) {
      // "plugged " is 8 characters long, so the port number starts at offset 8.
      const unsigned port = static_cast<unsigned>(std::stoul(line->substr(8)));
      Host host(link_of(port));
      ASSERT_TRUE(host.is_open()) << *line;
      // Resetting the device is what makes the line replace it on its port.
      ASSERT_TRUE(host.request(wire::QV6210_USB_IOCTL_RAM_OPS, 1));
      ++resets;
    }
    if (line->starts_with("finished")) {
      EXPECT_EQ(*line, "finished 3");
      break;
    }
  }
  EXPECT_EQ(resets, 3u);
  // The program exits by itself with code 0 and leaves both ports unlinked.
  EXPECT_EQ(sim.wait_exit(), 0);
  EXPECT_EQ(linked(0), 0u);
  EXPECT_EQ(linked(1), 0u);
}

// A disconnect fault takes the device away the way a pulled cable does: the
// driver drops its Linked state at once, so the tool sees it gone.
TEST(QvsimProgram, ADisconnectFaultClearsLinked) {
  QvsimProcess sim({"--devices", "1", "--fault", "disconnect=2", "--chip", "6320"});
  ASSERT_TRUE(sim.wait_for("ready"));
  EXPECT_EQ(linked(0), 1u);
  Host host(link_of(0));
  EXPECT_TRUE(host.cpu_info());
  EXPECT_TRUE(host.cpu_info()) << "the second request is served, then the device goes";
  // The program reports port 0 gone before the registry is checked.
  ASSERT_TRUE(sim.wait_for("gone 0"));
  EXPECT_EQ(linked(0), 0u);
  EXPECT_FALSE(host.cpu_info());
}

// With --rework the device that replaces another on its port is the same
// board: what the first one's card holds, the second one's card holds.
TEST(QvsimProgram, AReworkedDeviceKeepsItsMedia) {
  // Each device plugged on port 0 is booted, addressed at SD sector 100 for one sector, and then
  // reset so its reworked replacement arrives.
  QvsimProcess sim({"--line", "1", "--stop-after", "2", "--rework", "--media", "sd", "--chip", "6320",
                    "--replace-delay", "0", "--absent", "0"});
  const auto sector = pattern(512, 5);
  int devices = 0;
  while (auto line = sim.next_line()) {
    if (line->starts_with("finished")) break;
    if (!line->starts_with("plugged ")) continue;
    Host host(link_of(0));
    ASSERT_TRUE(test::boot_and_configure(host, 0x80002000, test::handoff_record(2048, 64, 64)));
    ASSERT_TRUE(host.request(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, 100));
    ASSERT_TRUE(host.request(wire::QV6210_USB_IOCTL_SET_DATA_LENGTH, 1));
    // The first device writes the sector and the second only reads, so equal data shows the card
    // carried over.
    if (devices++ == 0) {
      ASSERT_TRUE(host.write(sector));
      ASSERT_TRUE(host.nand(wire::NAND_OP_SD_WRITE));
      EXPECT_EQ(host.status(), 0u);
    } else {
      ASSERT_TRUE(host.nand(wire::NAND_OP_SD_READ));
      EXPECT_EQ(host.read(512), sector) << "the second device has the first one's card";
    }
    ASSERT_TRUE(host.request(wire::QV6210_USB_IOCTL_RAM_OPS, 1));
  }
  EXPECT_EQ(devices, 2);
  EXPECT_EQ(sim.wait_exit(), 0);
}

TEST(QvsimProgram, RefusesBadOptionsAndDocumentsThem) {
  // Invalid lists: an unknown chip, a bad --nand value, an incomplete fault, a missing value, a
  // negative line size, more devices than instances, unknown media and an unknown option; each
  // must exit with code 2.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--chip", "6999"}, {"--nand", "X"}, {"--fault", "crc"}, {"--devices"},
        {"--line", "-1"}, {"--instances", "2", "--devices", "3"}, {"--media", "tape"}, {"--bogus"}}) {
    QvsimProcess sim(args);
    EXPECT_EQ(sim.wait_exit(), 2) << args[0];
  }
  // The help output is scanned to its end for two option descriptions, and help exits with 0.
  QvsimProcess help({"--help"});
  bool documented = false;
  bool sd_fault_documented = false;
  while (auto line = help.next_line()) {
    documented |= line->find("--stop-after M") != std::string::npos;
    sd_fault_documented |= line->find("sd-fail=S") != std::string::npos;
  }
  EXPECT_TRUE(documented);
  EXPECT_TRUE(sd_fault_documented);
  EXPECT_EQ(help.wait_exit(), 0);
}

}  // namespace
}  // namespace qvsim
