// The device's modelled time: what it sums as its floor, that a host call
// lasts at least its modelled work, and the per-device report of the
// production line. The rates are chosen so that the whole test waits for a
// few tens of milliseconds.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>
#include <vector>

#include "sim/device_clock.h"
#include "sim/in_process.h"
#include "sim/nand_flash.h"
#include "sim/piece_crc.h"
#include "sim/port_bay.h"
#include "sim/soc_device.h"
#include "tests/sim/host.h"
#include "wire/nand_word.h"
#include "wire/requests.h"

namespace qvsim {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::Host;
using test::pattern;

TEST(DeviceClock, SumsLinkAndFlashWorkAndWaitsForIt) {
  DeviceClock clock;
  clock.set_timing({.link_bytes_per_second = 1e6, .page_program_us = 0, .page_read_us = 0, .block_erase_us = 0});
  EXPECT_FALSE(clock.first_request());
  const auto start = Clock::now();
  clock.request_arrived();
  clock.link_bytes(10'000);  // 10 ms
  clock.flash_us(3 * 1000);  // 3 ms
  clock.request_done();
  EXPECT_GE(Clock::now() - start, 13ms - DeviceClock::kSlack);
  EXPECT_EQ(clock.busy(), 13ms);
  ASSERT_TRUE(clock.first_request());
  EXPECT_GE(*clock.first_request(), start);
}

TEST(DeviceClock, SmallWorkRunsAheadByAtMostTheSlackAndIsNeverLost) {
  DeviceClock clock;
  clock.set_timing({.link_bytes_per_second = 1e6, .page_program_us = 0, .page_read_us = 0, .block_erase_us = 0});
  const auto start = Clock::now();
  for (int i = 0; i < 40; ++i) {
    clock.request_arrived();
    clock.link_bytes(50);  // 50 us each
    clock.request_done();
  }
  EXPECT_EQ(clock.busy(), 2ms);
  EXPECT_GE(Clock::now() - start, 2ms - DeviceClock::kSlack);
}

// The simulator's machine wakes the device 5 ms late after every wait: the
// next request's work is shortened by what the last wait overran, so the
// device's time does not depend on how busy that machine is.
TEST(DeviceClock, LatenessOfItsWaitsIsTakenOffTheNextWork) {
  int waits = 0;
  DeviceClock clock([&](Clock::time_point until) {
    ++waits;
    std::this_thread::sleep_until(until + 5ms);
  });
  clock.set_timing({.link_bytes_per_second = 1e6, .page_program_us = 0, .page_read_us = 0, .block_erase_us = 0});
  constexpr auto work = 40ms;
  for (int i = 0; i < 2; ++i) {
    clock.request_arrived();
    clock.flash_us(std::chrono::duration_cast<std::chrono::microseconds>(work).count());
    clock.request_done();
  }
  EXPECT_EQ(clock.busy(), 2 * work);
  // The first wait's overrun (5 ms, more on a busy machine) was taken off the
  // second request's work; an overrun of the second wait is still owed.
  const auto made_good = clock.late() - clock.late_not_made_good();
  EXPECT_GE(made_good, 5ms);
  EXPECT_LE(made_good, work);
  if (waits == 2) {
    EXPECT_GE(clock.late_not_made_good(), 5ms);
  }
}

TEST(DeviceClock, WithoutTimingNothingIsModelled) {
  DeviceClock clock;
  EXPECT_FALSE(clock.timing().enabled());
  clock.request_arrived();
  clock.link_bytes(1 << 20);
  clock.flash_us(0);
  clock.request_done();
  EXPECT_EQ(clock.busy(), 0ns);
}

// A block piece of the default part (64 pages of 2048 bytes, mode 2) and its
// read-back: the device's floor is its bytes over the link, 64 page programs
// and 64 page reads.
TEST(DeviceTime, AProgrammedPieceCostsItsLinkBytesAndFlashTimes) {
  const std::string path = "\\\\?\\USB#Vid_time#1";
  auto device = std::make_shared<SocDevice>(Chip::qv6320, "timed");
  device->attach_nand(std::make_shared<NandFlash>(nand_parts().front()));
  const auto record = test::handoff_record(2048, 64, 64);
  std::array<std::uint8_t, 92> applied{};
  std::copy(record.begin(), record.end(), applied.begin());
  device->start_in_stage_two(applied);
  device->set_timing({.link_bytes_per_second = 200e6, .page_program_us = 50, .page_read_us = 10,
                      .block_erase_us = 100});
  auto trace = std::make_shared<MemoryTrace>();
  device->set_trace(trace);
  InProcessDevice registration(path, device);
  Host host(path);
  ASSERT_TRUE(host.is_open());

  std::vector<std::uint8_t> piece = pattern(64 * 2048, 4);
  const std::uint32_t crc = piece_crc32(piece.data(), piece.size());
  piece.resize(piece.size() + 2048, 0);
  test::put_le32(piece.data() + 64 * 2048, crc);
  ASSERT_TRUE(host.request(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, 1));
  ASSERT_TRUE(host.request(wire::QV6210_USB_IOCTL_SET_DATA_LENGTH, 1));
  ASSERT_TRUE(host.nand(wire::NAND_OP_ERASE));
  ASSERT_EQ(host.status(), 0u);
  ASSERT_TRUE(host.write(piece));
  ASSERT_TRUE(host.request(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, 64));
  ASSERT_TRUE(host.request(wire::QV6210_USB_IOCTL_SET_DATA_LENGTH, 65));
  ASSERT_TRUE(host.nand(wire::NAND_OP_PROGRAM, 1, 2));
  ASSERT_EQ(host.status(), 128u);
  ASSERT_TRUE(host.request(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, 64));
  ASSERT_TRUE(host.request(wire::QV6210_USB_IOCTL_SET_DATA_LENGTH, 64));
  ASSERT_TRUE(host.nand(wire::NAND_OP_READ, 0, 2));
  ASSERT_TRUE(host.read(64 * 2048));
  ASSERT_EQ(host.status(), 128u);

  const std::size_t requests = 9;
  const std::size_t link = requests * 1024 + piece.size() + 64 * 2048 + 3 * 8;
  const auto expected = std::chrono::nanoseconds(static_cast<std::int64_t>(link * 1e9 / 200e6)) +
                        std::chrono::microseconds(100 + 64 * 50 + 64 * 10);
  // The CRC unit is sent but not programmed. Each call rounds its link time
  // down to whole nanoseconds.
  EXPECT_LE(std::chrono::abs(device->modelled_busy() - expected), std::chrono::nanoseconds(20));
  for (const RequestRecord& r : trace->records()) EXPECT_EQ(r.note, "") << r.request;
}

TEST(DeviceTime, TheLineReportsEachDevicesFloorAtItsReset) {
  char made[] = "/tmp/qvsim-time-XXXXXX";
  ASSERT_NE(::mkdtemp(made), nullptr);
  const std::filesystem::path dir = made;
  ::setenv("TARNBECK_REGISTRY", (dir / "registry").c_str(), 1);
  ::setenv("QVSIM_SOCKET_DIR", (dir / "sockets").c_str(), 1);
  std::vector<std::string> events;
  std::mutex mutex;
  {
    BayOptions options;
    options.instances = 1;
    options.spec.timing.link_bytes_per_second = 1e6;  // 1,024 bytes a request: 1.024 ms
    options.event = [&](const std::string& line) {
      std::lock_guard lock(mutex);
      events.push_back(line);
    };
    PortBay bay(options);
    ASSERT_EQ(bay.start(), "");
    ASSERT_EQ(bay.plug(0), "");
    Host host(bay.instance(0).symbolic_link);
    ASSERT_TRUE(host.cpu_info());
    ASSERT_TRUE(host.request(wire::QV6210_USB_IOCTL_RAM_OPS, 1));
  }
  std::filesystem::remove_all(dir);
  std::lock_guard lock(mutex);
  const auto busy = std::find_if(events.begin(), events.end(), [](const auto& e) { return e.starts_with("busy 0 "); });
  ASSERT_NE(busy, events.end());
  ASSERT_GE(busy - events.begin(), 1);
  EXPECT_EQ(*(busy - 1), "reset 0");
  double modelled = 0, session = 0, late = -1, owed = -1;
  ASSERT_EQ(std::sscanf(busy->c_str(), "busy 0 %lf %lf %lf %lf", &modelled, &session, &late, &owed), 4);
  EXPECT_GE(late, 0.0);
  EXPECT_GE(owed, 0.0);
  EXPECT_LE(owed, late);
  EXPECT_NEAR(modelled, 0.002048, 1e-6);
  EXPECT_GE(session, modelled - 0.0002);
}

}  // namespace
}  // namespace qvsim
