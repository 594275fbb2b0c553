// The qvsim program with a Kavix card: the card answers through the device's
// socket, and `card N` prints its state on standard input and on the control
// socket.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry.h"
#include "sim/kavix_download.h"
#include "sim/registry_publisher.h"
#include "tests/sim/kavix_host.h"
#include "tests/support/qvsim_process.h"

namespace qvsim {
namespace {

using test::QvsimProcess;

// Reads the symbolic link of the port's device from the registry, or an empty string when the
// value is missing.
std::string link_of(unsigned port) {
  const std::string key = std::string(device_classes_key) + "\\" + instance_for_port(port).key_name + "\\#";
  return platform::registry_read_string(key, "SymbolicLink").value_or("");
}

// The same as kit_download in the card tests.
std::vector<std::uint8_t> kit_download(const std::string& relative) {
  return download_block(test::file_bytes(test::kit_vendor_folder() / relative));
}

// Sends one command line to the control socket and returns the reply line.
std::string ask_control(const std::string& path, const std::string& command) {
  // The address is zeroed first and strncpy copies at most one byte less than sun_path, so the
  // path stays terminated.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  std::string reply;
  // A failed connect or a short write leaves the reply empty.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    const std::string line = command + "\n";
    if (::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size())) {
      // Reads one byte at a time until a newline, which is dropped, or until the peer closes.
      char c;
      while (::read(fd, &c, 1) == 1 && c != '\n') reply += c;
    }
  }
  ::close(fd);
  return reply;
}

TEST(QvsimKavixCard, CardCommandShowsDownloadsInOrderAndNoProblems) {
  // A Kavix card with chips at positions 0 and 1 and a 200 µs timing unit, on a device started in
  // stage two.
  QvsimProcess sim({"--stage-two", "--card", "kavix", "--kavix-chips", "0,1", "--kavix-timing-us", "200"});
  ASSERT_TRUE(sim.wait_for("ready"));
  {
    // The host lives only inside this block, so it is closed before the state is asked for.
    test::TunnelHost host(link_of(0));
    ASSERT_TRUE(host.is_open());
    // configure applies the all-zero hand-off record, then sd_init powers the card up.
    ASSERT_TRUE(host.configure());
    ASSERT_TRUE(host.sd_init());
    const auto first = host.read();
    ASSERT_TRUE(first);
    ASSERT_EQ(host.write(*first), 0u);
    ASSERT_EQ(host.write(kit_download("GetUniISP.dat.bin")), 0u);
    const auto answer = host.read();
    ASSERT_TRUE(answer);
    EXPECT_EQ(std::string(answer->begin(), answer->begin() + 15), "UniModeIsReady.");
    ASSERT_EQ(host.write(kit_download("KX883R0M/UniAccess.bin")), 0u);
    ASSERT_TRUE(host.read());
  }
  sim.send("card 0");
  const auto line = sim.next_line();
  ASSERT_TRUE(line);
  // rfind at position 0 is a prefix test. The state line starts with the card, the type, the model
  // and the mode, in that order.
  EXPECT_EQ(line->rfind(R"({"card":"kavix","controller_type":14,"model":"KX883R0M","mode":"vendor",)", 0), 0u)
      << *line;
  // Both chips are listed with the same ID, no bad blocks, no erases and no table.
  EXPECT_NE(line->find(R"("chips":[{"position":0,"part":"K9F2G08U0B","id":"ec da 10 95 44 ff","bad_blocks":[],)"
                       R"("factory_bad_blocks":[],"grown_bad_blocks":[],"erases":0,"table":null},)"
                       R"({"position":1,"part":"K9F2G08U0B","id":"ec da 10 95 44 ff","bad_blocks":[],)"
                       R"("factory_bad_blocks":[],"grown_bad_blocks":[],"erases":0,"table":null}])"),
            std::string::npos)
      << *line;
  EXPECT_NE(line->find(R"("downloads":["GetUniISP","KX883R0M/UniAccess"])"), std::string::npos) << *line;
  EXPECT_NE(line->find(R"("protocol_problems":[]})"), std::string::npos) << *line;
  // An unused port and a malformed command each get a one-line error.
  sim.send("card 5");
  EXPECT_EQ(sim.next_line(), "error: no device on port 5");
  sim.send("card x 1");
  EXPECT_EQ(sim.next_line(), "error: expected 'card N' or 'card reader N'");
  EXPECT_EQ(sim.quit(), 0);
}

// The number after `"name":` in a card's JSON line, or -1.
long json_number(const std::string& line, const std::string& name) {
  // strtol reads the digits after the key. The result is -1 only when the key is missing, and 0
  // when no digits follow it.
  const std::string key = "\"" + name + "\":";
  const auto at = line.find(key);
  return at == std::string::npos ? -1 : std::strtol(line.c_str() + at + key.size(), nullptr, 10);
}

TEST(QvsimKavixCard, PowerCycleEndsTheVendorProgramAndBootsTheCardAgain) {
  // mkdtemp replaces the X's in place, giving a fresh directory for the control socket.
  char pattern_dir[] = "/tmp/qvsim-control-XXXXXX";
  const std::string control = std::string(::mkdtemp(pattern_dir)) + "/control";
  QvsimProcess sim({"--stage-two", "--card", "kavix", "--kavix-chips", "0", "--reader", "\\\\.\\PhysicalDrive6",
                    "--control", control});
  ASSERT_TRUE(sim.wait_for("ready"));
  {
    test::TunnelHost host(link_of(0));
    ASSERT_TRUE(host.is_open());
    ASSERT_TRUE(host.configure());
    ASSERT_TRUE(host.sd_init());
    const auto first = host.read();
    ASSERT_TRUE(first);
    ASSERT_EQ(host.write(*first), 0u);
    ASSERT_EQ(host.write(kit_download("GetUniISP.dat.bin")), 0u);
  }
  // Each control query opens its own connection.
  const std::string before = ask_control(control, "card 0");
  ASSERT_NE(before.find(R"("mode":"vendor")"), std::string::npos) << before;
  // The count is read from the state text, so the check below does not depend on how many
  // power-ups the setup made.
  const long power_ups = json_number(before, "power_ups");
  ASSERT_GT(power_ups, 0) << before;

  // A power cycle adds exactly one power-up and ends vendor mode.
  EXPECT_EQ(ask_control(control, "power-cycle 0"), "ok");
  const std::string after = ask_control(control, "card 0");
  EXPECT_NE(after.find(R"("mode":"normal")"), std::string::npos) << after;
  EXPECT_EQ(json_number(after, "power_ups"), power_ups + 1) << after;
  // An unopened card has no card system to boot: it says why, and what the
  // host did before stays on record.
  EXPECT_EQ(after.find(R"("boot":"ok")"), std::string::npos) << after;
  EXPECT_NE(after.find(R"("downloads":["GetUniISP"])"), std::string::npos) << after;
  EXPECT_NE(after.find(R"("protocol_problems":[]})"), std::string::npos) << after;

  // The reader's card has its own power-up count and its own power-cycle command.
  const long reader_power_ups = json_number(ask_control(control, "card reader 0"), "power_ups");
  EXPECT_EQ(ask_control(control, "power-cycle reader 0"), "ok");
  EXPECT_EQ(json_number(ask_control(control, "card reader 0"), "power_ups"), reader_power_ups + 1);

  // Unknown ports, unknown readers and commands with the wrong number of words each get their
  // error line.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"power-cycle 3", "error: no device on port 3"},
      {"power-cycle reader 1", "error: no reader 1"},
      {"power-cycle", "error: expected 'power-cycle N' or 'power-cycle reader N'"},
      {"power-cycle 0 1", "error: expected 'power-cycle N' or 'power-cycle reader N'"},
  };
  for (const auto& [command, reply] : refused) EXPECT_EQ(ask_control(control, command), reply) << command;
  EXPECT_EQ(sim.quit(), 0);
  // Removes the temporary directory that holds the socket.
  std::filesystem::remove_all(std::filesystem::path(control).parent_path());
}

TEST(QvsimKavixCard, ReaderCardOnTheControlSocket) {
  char pattern_dir[] = "/tmp/qvsim-control-XXXXXX";
  const std::string control = std::string(::mkdtemp(pattern_dir)) + "/control";
  // Without --stage-two, the card behind the reader still answers on the control socket.
  QvsimProcess sim({"--card", "kavix", "--reader", "\\\\.\\PhysicalDrive6", "--control", control});
  ASSERT_TRUE(sim.wait_for("ready"));
  const std::string line = ask_control(control, "card reader 0");
  EXPECT_EQ(line.rfind(R"({"card":"kavix",)", 0), 0u) << line;
  EXPECT_NE(line.find(R"("mode":"normal")"), std::string::npos) << line;
  EXPECT_NE(line.find(R"("protocol_problems":[]})"), std::string::npos) << line;
  // Only reader 0 was configured.
  EXPECT_EQ(ask_control(control, "card reader 1"), "error: no reader 1");
  EXPECT_EQ(sim.quit(), 0);
  std::filesystem::remove_all(std::filesystem::path(control).parent_path());
}

}  // namespace
}  // namespace qvsim
