// Formats a 32 GiB sparse card image with every file system type and, for
// comparison, with mkfs.fat and mkfs.exfat: wall time (including the final
// flush) and the bytes each wrote. Then the cardfmt program beside mkfs.exfat
// on one 64 GiB sparse image (SD exFAT rules, type 6), each as a program of
// its own; with --json only that comparison runs and is printed as
// cardfmt_exfat_64g_s and mkfs_exfat_64g_s.

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "cardsdk/base/error.h"
#include "cardsdk/base/progress.h"
#include "cardsdk/fs/fat_file_system.h"
#include "bench/support/figures.h"
#include "bench/support/scratch.h"
#include "cardsdk/fs/file_system_factory.h"
#include "tools/cardfmt/image_disk.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kCardSectors = 32ull * 1024 * 1024 * 2;  // 32 GiB

struct Figures {
  double seconds = 0;
  std::uint64_t bytes_written = 0;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

fs::path fresh_image(const fs::path& dir, std::uint64_t sectors = kCardSectors) {
  const fs::path image = dir / "card.img";
  fs::remove(image);
  std::ofstream(image).close();
  fs::resize_file(image, sectors * 512);
  return image;
}

std::optional<Figures> format_with_plessa(plessa::CFileSystem& fs, const fs::path& image) {
  cardfmt::ImageDisk disk(image.string(), 0);
  try {
    fs.check_formattable();
  } catch (const plessa::CError&) {
    return std::nullopt;
  }
  plessa::CDummyProgress progress;
  const auto start = std::chrono::steady_clock::now();
  fs.format(disk, progress, nullptr);
  disk.flush();
  return Figures{seconds_since(start), disk.bytes_written()};
}

// Bytes a finished child wrote, read from its /proc entry while it is still
// a zombie.
std::uint64_t written_by(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value)
    if (key == "wchar:") return value;
  return 0;
}

std::optional<Figures> format_with_tool(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::nullopt;
  siginfo_t info{};
  waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
  const double seconds = seconds_since(start);
  const std::uint64_t bytes = written_by(pid);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return Figures{seconds, bytes};
}

// The run with the median time out of five on a fresh image each; the
// formats take milliseconds, so single runs are noisy.
template <class Run>
std::optional<Figures> median_run(Run run) {
  std::vector<Figures> runs;
  for (int i = 0; i < 5; ++i) {
    const auto f = run();
    if (!f) return std::nullopt;
    runs.push_back(*f);
  }
  std::sort(runs.begin(), runs.end(), [](const Figures& a, const Figures& b) { return a.seconds < b.seconds; });
  return runs[runs.size() / 2];
}

std::string row_text(const std::string& name, const std::optional<Figures>& f, const std::optional<Figures>& reference) {
  char text[256];
  if (!f) {
    std::snprintf(text, sizeof text, "%-44s %s\n", name.c_str(), "not applicable at this size");
    return text;
  }
  int n = std::snprintf(text, sizeof text, "%-44s %8.3f s %10.1f MiB", name.c_str(), f->seconds,
                        f->bytes_written / 1048576.0);
  if (reference && reference->seconds > 0 && reference->bytes_written > 0 && n > 0 &&
      static_cast<std::size_t>(n) < sizeof text)
    n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), "   x%.2f time, x%.2f bytes",
                       f->seconds / reference->seconds,
                       static_cast<double>(f->bytes_written) / static_cast<double>(reference->bytes_written));
  return std::string(text) + "\n";
}

void print_row(const std::string& name, const std::optional<Figures>& f, const std::optional<Figures>& reference) {
  std::fputs(row_text(name, f, reference).c_str(), stdout);
}

// The shipped formatter program and mkfs.exfat on the same 64 GiB sparse
// image, median of five runs each, each on a fresh image.
void compare_programs_at_64_gib(const fs::path& dir, bench::Figures& figures) {
  constexpr std::uint64_t sectors = 64ull * 1024 * 1024 * 2;
  const std::string cardfmt = (bench::build_bin_directory() / "cardfmt").string();
  const auto ours = median_run([&] {
    return format_with_tool({cardfmt, "--type", "6", "--sectors", std::to_string(sectors), "--serial", "1234ABCD",
                             fresh_image(dir, sectors).string()});
  });
  const auto theirs = median_run([&] { return format_with_tool({"mkfs.exfat", fresh_image(dir, sectors).string()}); });
  figures.note("\nFormatting a 64 GiB sparse image with the programs themselves (median of 5 runs)\n");
  if (theirs) figures.note("%s", row_text("mkfs.exfat", theirs, std::nullopt).c_str());
  if (!theirs) figures.note("mkfs.exfat: not installed or failed\n");
  if (ours) figures.note("%s", row_text("cardfmt --type 6 (exFAT, SD rules)", ours, theirs).c_str());
  if (!ours) figures.note("cardfmt (%s): failed\n", cardfmt.c_str());
  figures.add("cardfmt_exfat_64g_s", ours ? ours->seconds : std::nan(""));
  figures.add("mkfs_exfat_64g_s", theirs ? theirs->seconds : std::nan(""));
}

}  // namespace

int main(int argc, char** argv) {
  bench::Figures figures(bench::wants_json(argc, argv));
  const bool json = bench::wants_json(argc, argv);
  const char* tmp = std::getenv("TMPDIR");
  const fs::path dir = fs::path(tmp ? tmp : "/tmp") / ("format_bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  if (json) {
    compare_programs_at_64_gib(dir, figures);
    fs::remove_all(dir);
    figures.finish();
    return 0;
  }

  std::printf("Formatting a 32 GiB sparse image (median of 5 runs; time includes the final flush)\n");
  const auto mkfs_fat =
      median_run([&] { return format_with_tool({"mkfs.fat", "-F", "32", "-s", "64", fresh_image(dir).string()}); });
  const auto mkfs_exfat = median_run([&] { return format_with_tool({"mkfs.exfat", fresh_image(dir).string()}); });
  print_row("mkfs.fat -F 32 -s 64", mkfs_fat, std::nullopt);
  print_row("mkfs.exfat", mkfs_exfat, std::nullopt);

  auto bench = [&](const std::string& name, plessa::CFileSystem& fs) {
    const auto figures = median_run([&] { return format_with_plessa(fs, fresh_image(dir)); });
    const bool exfat = fs.partition_type() == 0x07;
    const bool fat32 = fs.class_name().starts_with("CFat32");
    print_row(name + " " + fs.class_name() + (exfat ? " vs mkfs.exfat" : fat32 ? " vs mkfs.fat" : ""), figures,
              exfat ? mkfs_exfat : fat32 ? mkfs_fat : std::nullopt);
  };
  const auto sectors = static_cast<std::uint32_t>(kCardSectors);
  for (int type = 0; type <= 8; ++type)
    bench("type " + std::to_string(type), *plessa::make_file_system(type, sectors, 0x1234ABCD, "BENCH"));
  // Types 0 and 1 choose exFAT at 32 GiB; the desktop FAT32 layout is shown
  // at the same size as well.
  plessa::CFat32FileSystem<plessa::WND_FAT32_CHS> desktop_fat32(sectors, 0x1234ABCD, "BENCH");
  bench("desktop", desktop_fat32);
  compare_programs_at_64_gib(dir, figures);
  fs::remove_all(dir);
  return 0;
}
