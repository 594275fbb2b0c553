// Several devices worked at once, over the socket transport served in this
// process, as eight jobs do.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/registry.h"
#include "sim/card_reader.h"
#include "sim/in_process.h"
#include "sim/kavix_card.h"
#include "sim/device_factory.h"
#include "sim/sd_card.h"
#include "sim/piece_crc.h"
#include "sim/port_bay.h"
#include "sim/socket_server.h"
#include "tests/sim/host.h"
#include "tests/sim/kavix_host.h"
#include "wire/nand_word.h"
#include "wire/requests.h"

namespace qvsim {
namespace {

using test::Host;
using test::pattern;

// Makes a private folder, in /dev/shm when possible and in /tmp when mkdtemp fails there. It
// points the registry and the socket folder into that folder, and removes it again on destruction.
class TempRuntime {
 public:
  TempRuntime() {
    char pattern[] = "/dev/shm/qvsim-conc-XXXXXX";
    char fallback[] = "/tmp/qvsim-conc-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    // mkdtemp fills in the template array in place and returns a pointer into it; dir_ copies the
    // path before the arrays go out of scope.
    dir_ = made ? made : ::mkdtemp(fallback);
    ::setenv("TARNBECK_REGISTRY", (dir_ / "registry").c_str(), 1);
    ::setenv("QVSIM_SOCKET_DIR", (dir_ / "sockets").c_str(), 1);
  }
  ~TempRuntime() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

 private:
  std::filesystem::path dir_;
};

// Boots, programs two blocks and reads them back; true when all matched.
bool work_device(const std::string& path, std::uint8_t seed) {
  Host host(path);
  if (!host.is_open() || !test::boot_and_configure(host, 0x80000000, test::handoff_record(2048, 64, 64)))
    return false;
  for (std::uint32_t block = 1; block <= 2; ++block) {
    // Each block holds 64 pages of 2048 bytes, patterned by seed plus block. One more zeroed page
    // is appended, whose first four bytes carry the data's CRC in little-endian order, so 65 pages
    // are sent.
    std::vector<std::uint8_t> data = pattern(64 * 2048, static_cast<std::uint8_t>(seed + block));
    const std::uint32_t crc = piece_crc32(data.data(), data.size());
    data.resize(data.size() + 2048, 0);
    test::put_le32(data.data() + 64 * 2048, crc);
    // The status after programming must be block*64 + 64: 128 after block 1 and 192 after block 2.
    if (!host.write(data) || !host.request(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, block * 64) ||
        !host.request(wire::QV6210_USB_IOCTL_SET_DATA_LENGTH, 65) || !host.nand(wire::NAND_OP_PROGRAM, 1, 2) ||
        host.status() != (block + 1) * 64)
      return false;
    // The read-back covers only the 64 data pages, not the CRC page.
    if (!host.request(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, block * 64) || !host.request(wire::QV6210_USB_IOCTL_SET_DATA_LENGTH, 64) ||
        !host.nand(wire::NAND_OP_READ, 0, 2))
      return false;
    const auto back = host.read(64 * 2048);
    // The comparison stops at 64*2048 bytes, so the appended CRC page is never compared.
    if (!back || !std::equal(back->begin(), back->end(), data.begin()) || host.status() != (block + 1) * 64)
      return false;
  }
  // RAM_OPS 1 finishes the job; the test then expects each device's reset count to be exactly 1.
  return host.request(wire::QV6210_USB_IOCTL_RAM_OPS, 1);
}

TEST(Concurrency, EightDevicesOverSocketsAtOnce) {
  TempRuntime runtime;
  DeviceSpec spec;
  spec.nand_part = NandPart{"small", {0xEC, 0xDA, 0x10, 0x95, 0x44}, 2048, 64, 64, 16, 3};
  std::vector<std::shared_ptr<SocDevice>> devices;
  std::vector<std::unique_ptr<DeviceSocketServer>> servers;
  for (int i = 0; i < 8; ++i) {
    devices.push_back(make_device(spec, "port" + std::to_string(i)));
    const std::string path = "\\\\?\\USB#Vid_3a5e&Pid_b007#conc&" + std::to_string(i);
    // The server listens on the socket derived from the device path, and work_device opens the
    // same path string, so both sides must map it to one socket.
    servers.push_back(std::make_unique<DeviceSocketServer>(platform::device_socket_path(path), devices.back()));
    ASSERT_TRUE(servers.back()->listening()) << servers.back()->error();
  }
  // vector<int> rather than vector<bool>: each thread writes its own element, and vector<bool>
  // packs elements into shared bits, which would make these writes race.
  std::vector<int> ok(8, 0);
  std::vector<std::thread> jobs;
  for (int i = 0; i < 8; ++i) {
    jobs.emplace_back([i, &ok] {
      ok[i] = work_device("\\\\?\\USB#Vid_3a5e&Pid_b007#conc&" + std::to_string(i), static_cast<std::uint8_t>(i));
    });
  }
  for (auto& job : jobs) job.join();
  for (int i = 0; i < 8; ++i) {
    EXPECT_TRUE(ok[i]) << i;
    EXPECT_EQ(devices[i]->reset_count(), 1u);
    // Page 64 is the first page of block 1, so its first byte must match the pattern with seed
    // i+1.
    EXPECT_EQ(devices[i]->nand()->raw_page(64)[0], pattern(64 * 2048, static_cast<std::uint8_t>(i + 1))[0]);
  }
}

// SCSI commands through the socket transport reach a served card reader,
// with data both ways, from two threads on two readers at once.
TEST(Concurrency, CardReadersOverSockets) {
  TempRuntime runtime;
  std::vector<std::unique_ptr<DeviceSocketServer>> servers;
  std::vector<std::shared_ptr<SdCard>> cards;
  for (int i = 0; i < 2; ++i) {
    cards.push_back(std::make_shared<SdCard>(1024));
    const std::string path = "\\\\.\\PhysicalDrive" + std::to_string(i);
    servers.push_back(std::make_unique<DeviceSocketServer>(platform::device_socket_path(path),
                                                           std::make_shared<CardReader>(cards.back(), 1024)));
    ASSERT_TRUE(servers.back()->listening());
  }
  std::vector<int> ok(2, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    threads.emplace_back([i, &ok] {
      const platform::DeviceHandle handle =
          platform::device_open("\\\\.\\PhysicalDrive" + std::to_string(i), nullptr);
      if (handle < 0) return;
      bool good = true;
      for (std::uint8_t lba = 0; lba < 50; ++lba) {
        auto data = pattern(3 * 512, static_cast<std::uint8_t>(lba + i));
        std::uint8_t write[10] = {0x2A, 0, 0, 0, 0, lba, 0, 0, 3, 0};
        std::uint8_t status = 0xFF;
        good &= platform::device_scsi(handle, write, 10, data.data(), data.size(), false, &status) && status == 0;
        std::vector<std::uint8_t> back(3 * 512);
        std::uint8_t read[10] = {0x28, 0, 0, 0, 0, lba, 0, 0, 3, 0};
        good &= platform::device_scsi(handle, read, 10, back.data(), back.size(), true, &status) && status == 0;
        good &= back == data;
      }
      std::vector<std::uint8_t> data(512);
      std::uint8_t unknown[6] = {0x1B, 0, 0, 0, 0, 0};
      std::uint8_t status = 0;
      // Opcode 0x1B with no data must come back as CHECK CONDITION (2) and not as a transport
      // failure.
      good &= platform::device_scsi(handle, unknown, 6, data.data(), 0, true, &status) && status == 2;
      // A failed close also marks the thread as failed.
      ok[i] = good && platform::device_close(handle);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_TRUE(ok[0]);
  EXPECT_TRUE(ok[1]);
  EXPECT_EQ(cards[1]->sectors(49, 3), pattern(3 * 512, 50));
}

// Requests from two handles of one device are served one at a time: each
// thread's GET_CPU_INFO answers stay whole while another thread resets and
// boots the device.
TEST(Concurrency, OneDeviceTwoHandles) {
  auto device = std::make_shared<SocDevice>(Chip::qv6320, "shared");
  platform::register_device_endpoint("shared-device", device);
  std::thread asker([] {
    Host host("shared-device");
    for (int i = 0; i < 200; ++i) {
      const auto answer = host.cpu_info();
      ASSERT_TRUE(answer);
      // Only these two whole strings may appear; a mix of both would show requests interleaving
      // inside one answer.
      ASSERT_TRUE(*answer == "QV6320V1" || *answer == "Boot6320") << *answer;
    }
  });
  std::thread booter([] {
    Host host("shared-device");
    for (int i = 0; i < 20; ++i) {
      host.request(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, 0x80002000);
      host.write(pattern(32));
      host.request(wire::QV6210_USB_IOCTL_PROG_START1, 0x80002000);
      host.request(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, 0x80C00000);
      host.write(pattern(32));
      host.request(wire::QV6210_USB_IOCTL_FLUSH_CACHES);
      host.request(wire::QV6210_USB_IOCTL_PROG_START2, 0x80C00000);
      host.request(wire::QV6210_USB_IOCTL_RAM_OPS, 1);
    }
  });
  asker.join();
  booter.join();
  platform::unregister_device_endpoint("shared-device");
  EXPECT_EQ(device->reset_count(), 20u);
}

// The production line while devices are reset from job threads: every port
// is refilled until the count is reached, and the bay ends clean.
TEST(Concurrency, ProductionLineUnderParallelResets) {
  TempRuntime runtime;
  BayOptions options;
  // Four instances on four line ports, stopping after 12 plugs, with no replace or absence delay
  // so refills follow at once.
  options.instances = 4;
  options.line_ports = 4;
  options.stop_after = 12;
  options.replace_delay_ms = 0;
  options.absent_ms = 0;
  std::mutex plugged_mutex;
  std::vector<unsigned> plugged;
  std::condition_variable plugged_changed;
  // Runs on the bay's side. Each "plugged N" line queues port N (parsed after the 8-character
  // prefix) under the mutex and wakes the waiting loop.
  options.event = [&](const std::string& line) {
    if (!line.starts_with("plugged ")) return;
    std::lock_guard lock(plugged_mutex);
    plugged.push_back(static_cast<unsigned>(std::stoul(line.substr(8))));
    plugged_changed.notify_all();
  };
  PortBay bay(options);
  ASSERT_EQ(bay.start(), "");
  std::vector<std::thread> jobs;
  for (unsigned served = 0; served < 12; ++served) {
    unsigned port;
    {
      std::unique_lock lock(plugged_mutex);
      ASSERT_TRUE(plugged_changed.wait_for(lock, std::chrono::seconds(30), [&] { return !plugged.empty(); }));
      port = plugged.front();
      plugged.erase(plugged.begin());
    }
    // Each job works one plugged port, ending with RAM_OPS 1, after which the bay may plug that
    // port again.
    jobs.emplace_back([&bay, port] {
      Host host(bay.instance(port).symbolic_link);
      EXPECT_EQ(host.cpu_info(), "QV6430V1");
      EXPECT_TRUE(host.request(wire::QV6210_USB_IOCTL_RAM_OPS, 1));
    });
  }
  for (auto& job : jobs) job.join();
  EXPECT_TRUE(bay.wait_finished(std::chrono::seconds(30)));
  EXPECT_EQ(bay.plugged_total(), 12u);
  for (unsigned port = 0; port < 4; ++port) {
    // With the bay finished, every port's Linked value under its device-class key reads 0.
    EXPECT_EQ(platform::registry_read_dword(std::string(device_classes_key) + "\\" +
                                                bay.instance(port).key_name + "\\#\\Control",
                                            "Linked"),
              0u);
  }
}

// `card N` reads a Kavix card's state on the command thread while the
// device's thread runs the vendor commands.
TEST(SimulatorConcurrency, KavixStateIsReadWhileTheHostWorks) {
  KavixSpec spec;
  spec.chips[0] = nand_parts().front();
  spec.timing_unit_us = 20;
  auto card = std::make_shared<KavixCard>(spec);
  auto device = std::make_shared<SocDevice>(Chip::qv6430, "kavix-conc");
  device->attach_card(card);
  // The device starts straight in stage two with a zeroed 92-byte record; only the card's
  // behaviour is under test.
  device->start_in_stage_two(std::array<std::uint8_t, 92>{});  // configured before: only the card matters
  InProcessDevice registration("kavix-conc", device);
  std::atomic<bool> done = false;
  std::thread host_thread([&] {
    test::TunnelHost host("kavix-conc");
    const auto program = placeholder_program({VendorProgramKind::uni_access, "KX883R0M"});
    for (int i = 0; i < 50; ++i) {
      EXPECT_EQ(host.write(download_block(program)), 0u);
      EXPECT_EQ(host.write(test::command_sector({0x10, 3, 0, static_cast<std::uint8_t>(i % 8), 1})), 0u);
      EXPECT_TRUE(host.read());
    }
    done = true;
  });
  std::size_t reads = 0;
  while (!done) {
    // Polled on the main thread while the host thread drives the card. Every state snapshot must
    // show an empty protocol_problems list.
    EXPECT_NE(card->state_json().find(R"("protocol_problems":[])"), std::string::npos);
    ++reads;
  }
  host_thread.join();
  // At least one state read must have run before the host thread set done.
  EXPECT_GT(reads, 0u);
  EXPECT_EQ(card->state().downloads.size(), 50u);
  EXPECT_TRUE(card->protocol_problems().empty());
}

}  // namespace
}  // namespace qvsim
