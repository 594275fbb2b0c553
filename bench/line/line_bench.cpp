// A modelled production line against its floor.
//
// qvsim runs eight devices at once with its time model on: a USB 2.0
// high-speed link at a sustained bulk rate of 40 MB/s (the bus signals 480
// Mbit/s; 13 packets of 512 bytes per 125 us microframe give at most 53 MB/s,
// and 40 MB/s is what bulk transfers keep up in practice) and the flash times
// of the 4 KiB-page part K9GAG08U0M (a 16 Gbit MLC part, 4096 + 128 bytes a
// page, 128 pages a block): page program 800 us, page read 60 us, block
// erase 1.5 ms, its data sheet's typical program and erase times and its
// page read time. `tarnbeck --console`, run as a station would run it, writes
// a 64 MiB image into each device (mode 2, every piece read back and
// compared). Each device reports at its reset the time its link and flash
// needed (its floor) and the time from its first request to its reset.
//
// The line's wall time runs from the first request of the first device to
// the reset of the last; its floor is the largest device floor. The tool's
// own waits of the boot (100 ms after stage one, 500 ms after stage two, as
// the devices' boot programs need) are part of the wall time, not of the
// floor. Also given: tarnbeck's whole CPU time (every thread, start to exit)
// per programmed MiB.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/support/child_process.h"
#include "bench/support/figures.h"
#include "bench/support/scratch.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr unsigned kDevices = 8;
constexpr std::size_t kImageBytes = 64u << 20;
constexpr const char* kBoard = "bench_line.ini";

// The line's board: CPU type 2 (6325), NAND, the image as file 1 from page 0
// in transfer mode 2, its zone 128 MiB long (up to file 2, which the line
// does not write); the system is written by the file itself (SystemUsed 1),
// so no service pages follow it.
std::string board_text() {
  const char* lines[] = {
      "; the line of the line bench",
      "[UserSetting]", "CpuType=2", "SystemUsed=1", "StorageMedia=0", "ForceErase=0", "Format=0",
      "ProgrammeCount=0", "DDRType=2",
      "[SN]", "SerialNumber=BENCH-000001", "AllowReplication=0", "SNDialog=0",
      "[Fileset]", "MaxFileCount=2", "ReadBackCheck=1", "AdvanceModel=1", "EndPage=40960",
      "[File1History]", "0=", "1=", "2=",
      "[File1]", "FileName=nand.bin", "StartAddr=0", "NandOption=2",
      "[File2History]", "0=", "1=", "2=",
      "[File2]", "FileName=loader.bin", "StartAddr=32768", "NandOption=2",
      "[OpenCardSetting]", "PowerOffLevel=0", "PowerPin=0", "CidPsnModel=SD_MODEL",
      "[PLL]", "EXTCLK=12", "CPUSPEED=336", "PHMDIV=4", "USEUART=0", "BOUDRATE=57600",
      "[SDRAM]", "BUSWIDTH=16", "BANKS=4", "ROWADDR=13", "COLADDR=9", "ISMOBILE=0", "ISBUSSHARE=1",
      "[NAND]", "BUSWIDTH=8", "ROWCYCLES=3", "FORCEERASE=0", "PAGENUMBER=128", "ECCPOS=6", "BADBLACKPOS=0",
      "BADBLACKPAGE=0", "PLANENUM=1", "BCHBIT=8", "WPPIN=0", "BLOCKPERCHIP=4096", "BCHSTYLE=0",
  };
  std::string text;
  for (const char* line : lines) text += std::string(line) + "\r\n";
  return text;
}

struct DeviceFigures {
  double floor = 0;    // modelled busy time
  double session = 0;  // first request to reset
  double late = 0;     // the simulator's waits overran by this much
  double owed = 0;     // the part of it later work did not make good
  Clock::time_point reset;
};

bool last_line_says_all_passed(const fs::path& output) {
  std::ifstream in(output);
  std::string line, last;
  while (std::getline(in, line))
    if (!line.empty()) last = line;
  return last == "devices: " + std::to_string(kDevices) + " passed, 0 failed";
}

}  // namespace

int main(int argc, char** argv) {
  bench::Figures figures(bench::wants_json(argc, argv));
  bench::ScratchDirectory scratch("line-bench");
  bench::ScratchDirectory runtime("line-bench-run", true);
  if (!scratch.ok() || !runtime.ok()) return EXIT_FAILURE;
  const fs::path bin = bench::build_bin_directory();
  for (const char* program : {"tarnbeck", "qvsim"}) {
    if (!fs::exists(bin / program)) {
      std::fprintf(stderr, "line_bench: %s is missing; build it first\n", (bin / program).c_str());
      return EXIT_FAILURE;
    }
  }
  // A private kit (the executables beside a copy of the factory kit), so the
  // counter, config.ini and the log are written there.
  const fs::path kit = scratch.path() / "kit";
  std::error_code error;
  fs::copy(bin, kit, fs::copy_options::recursive, error);
  if (error) return EXIT_FAILURE;
  std::ofstream(kit / "tool_cfg" / "user_board_setting" / kBoard, std::ios::binary) << board_text();
  const fs::path image = scratch.path() / "nand.bin";
  if (!bench::write_random_file(image, kImageBytes, 21)) return EXIT_FAILURE;
  ::setenv("TARNBECK_REGISTRY", (runtime.path() / "registry").c_str(), 1);
  ::setenv("QVSIM_SOCKET_DIR", (runtime.path() / "sockets").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);  // the tool's single-instance lock
  ::setenv("TARNBECK_DRIVE_C", scratch.path().c_str(), 1);

  bench::ChildProcess qvsim((kit / "qvsim").string(),
                            {"--line", std::to_string(kDevices), "--stop-after", std::to_string(kDevices), "--chip",
                             "6325", "--nand", "K9GAG08U0M", "--link-mbps", "40", "--page-program-us", "800",
                             "--page-read-us", "60", "--block-erase-us", "1500", "--replace-delay", "100"});
  if (!qvsim.wait_for_prefix("ready", 30s)) {
    std::fprintf(stderr, "line_bench: qvsim did not start\n");
    return EXIT_FAILURE;
  }
  figures.note("Modelled line: %u devices at once, %zu MiB each, K9GAG08U0M (program 800 us, read 60 us, erase "
               "1.5 ms), USB 2.0 link at 40 MB/s\n",
               kDevices, kImageBytes >> 20);
  const fs::path output = scratch.path() / "tarnbeck.out";
  const auto tool_start = Clock::now();
  bench::ChildProcess tarnbeck((kit / "tarnbeck").string(),
                               {"--console", "--lines", "--board", kBoard, "--file", "1=" + image.string(),
                                "--devices", std::to_string(kDevices), "--seconds", "900", "--poll-ms", "250"},
                               output.string());

  // The devices' reports, read while the tool runs and a little after it
  // ended (the last report may still be on its way).
  std::map<unsigned, DeviceFigures> devices;
  rusage tool_usage{};
  int tool_status = -1;
  bool tool_ended = false;
  double tool_wall = 0;
  Clock::time_point drain_until = Clock::time_point::max();
  while (devices.size() < kDevices && Clock::now() < drain_until) {
    if (!tool_ended && tarnbeck.try_wait(&tool_status, &tool_usage)) {
      tool_ended = true;
      tool_wall = std::chrono::duration<double>(Clock::now() - tool_start).count();
      drain_until = Clock::now() + 2s;
    }
    const auto line = qvsim.next_line(100ms);
    if (!line || !line->starts_with("busy ")) continue;
    unsigned port = 0;
    DeviceFigures d;
    if (std::sscanf(line->c_str(), "busy %u %lf %lf %lf %lf", &port, &d.floor, &d.session, &d.late, &d.owed) != 5)
      continue;
    d.reset = Clock::now();
    devices[port] = d;
  }
  if (!tool_ended) {
    tool_status = tarnbeck.wait(&tool_usage);
    tool_wall = std::chrono::duration<double>(Clock::now() - tool_start).count();
  }
  qvsim.send("quit");
  qvsim.wait();
  if (devices.size() != kDevices || tool_status != 0 || !last_line_says_all_passed(output)) {
    std::fprintf(stderr, "line_bench: the line did not pass all %u devices (tarnbeck exit %d); see %s\n", kDevices,
                 tool_status, output.c_str());
    std::ifstream in(output);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::fprintf(stderr, "%s\n", text.substr(text.size() > 4000 ? text.size() - 4000 : 0).c_str());
    return EXIT_FAILURE;
  }

  Clock::time_point first_start = Clock::time_point::max(), last_reset = Clock::time_point::min();
  double floor = 0;
  for (const auto& [port, d] : devices) {
    const auto start = d.reset - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(d.session));
    first_start = std::min(first_start, start);
    last_reset = std::max(last_reset, d.reset);
    floor = std::max(floor, d.floor);
    figures.note("  port %u: wall %7.3f s, floor %7.3f s (%+.1f %%); the simulator woke %.3f s late in all, %.3f s "
                 "of it not made good\n",
                 port, d.session, d.floor, 100.0 * (d.session / d.floor - 1), d.late, d.owed);
  }
  const double wall = std::chrono::duration<double>(last_reset - first_start).count();
  const double mib = static_cast<double>(kImageBytes) * kDevices / (1 << 20);
  const double tool_cpu = bench::cpu_seconds(tool_usage);
  figures.note("line: wall %.3f s from the first request to the last reset, floor %.3f s (%+.1f %%)\n", wall, floor,
               100.0 * (wall / floor - 1));
  figures.note("tarnbeck: %.2f s from start to exit, %.3f s CPU in all, %.3f ms CPU per programmed MiB\n", tool_wall,
               tool_cpu, 1000.0 * tool_cpu / mib);
  figures.add("line_wall_s", wall);
  figures.add("line_floor_s", floor);
  figures.add("line_tool_cpu_ms_per_mib", 1000.0 * tool_cpu / mib);
  figures.finish();
  return EXIT_SUCCESS;
}
