// cardfmt end to end: real (sparse) image files of every formatter class are
// formatted, then checked by the system's own file system checkers and read
// back with mtools and dump.exfat. Also the command line itself.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;

// Sizes are counted in 512-byte sectors, so 2048 sectors make one MiB and GiB is 2,097,152
// sectors; every ImageCase size and every --sectors value below is such a sector count.
constexpr std::uint64_t MiB = 2048;
constexpr std::uint64_t GiB = 1024 * MiB;

// status holds the command's exit code, or -1 when popen failed or the command did not end with a
// normal exit (for example, when a signal ended it); output holds standard output and error
// together.
struct RunResult {
  int status = -1;
  std::string output;
};

// Runs a shell command line and collects its standard output and error.
RunResult run(const std::string& command) {
  RunResult r;
  // The appended " 2>&1" sends the error stream into the same pipe, so messages that cardfmt
  // prints on standard error can be matched in output.
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return r;
  std::array<char, 4096> chunk{};
  while (std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe)) r.output.append(chunk.data(), n);
  const int status = ::pclose(pipe);
  // A command that did not exit normally is reported as -1, which never equals the 0, 1 or 2 that
  // the tests expect.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The single quotes make the shell pass the path as one word, even when it holds spaces.
std::string quoted(const fs::path& p) {
  std::string text = "'";  // appended: GCC 12 at -O3 warns (-Wrestrict) on "'" + string
  text += p.string();
  return text + "'";
}

// The binary is looked up in TARNBECK_BIN_DIR, or in the current directory when that variable is
// unset.
fs::path cardfmt() {
  const char* dir = std::getenv("TARNBECK_BIN_DIR");
  return fs::path(dir ? dir : ".") / "cardfmt";
}

// command -v exits with 0 only when the shell can resolve the name, so a missing checker gives
// false and the test is skipped.
bool have_tool(const char* name) { return run(std::string("command -v ") + name).status == 0; }

class TempDir {
 public:
  // mkdtemp replaces the trailing XXXXXX in place, so it needs the writable buffer of the string.
  // It throws on failure, so no test runs without its own fresh directory.
  TempDir() {
    std::string pattern = (fs::path(::testing::TempDir()) / "cardfmt-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  // The error_code overload of remove_all keeps the destructor from throwing, even when removal
  // fails.
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The bytes are read as a little-endian value; for example, 00 08 00 00 gives 2048. p[3] is
// widened before the 24-bit shift because an unsigned char is promoted to int, and a byte of 0x80
// or more shifted into the sign bit would overflow.
std::uint32_t le32(const unsigned char* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// start and sectors are in 512-byte sectors; type is the partition type byte from the table.
struct Partition {
  std::uint64_t start = 0;  // sectors
  std::uint64_t sectors = 0;
  int type = 0;
};

// Reads the first partition entry of the MBR, which begins at byte 446: the type byte is at 446+4,
// the start sector at 446+8 and the sector count at 446+12. If the file is shorter than 512 bytes,
// the array stays zero, and the start of 0 trips the caller's ASSERT_GT.
Partition read_partition_entry(const fs::path& image) {
  std::ifstream in(image, std::ios::binary);
  std::array<unsigned char, 512> mbr{};
  in.read(reinterpret_cast<char*>(mbr.data()), mbr.size());
  return {le32(&mbr[454]), le32(&mbr[458]), mbr[450]};
}

// Copies the partition out of the card image, moving only the extents that
// hold data, so that checkers which cannot take an offset can read it.
void extract_partition(const fs::path& image, const Partition& part, const fs::path& out) {
  const int src = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
  const int dst = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(src, 0);
  ASSERT_GE(dst, 0);
  // Sector numbers become byte offsets; for example, a start of 223 sectors is byte 114,176.
  const off_t begin = static_cast<off_t>(part.start * 512);
  const off_t end = begin + static_cast<off_t>(part.sectors * 512);
  // Setting the full length first leaves every range that is never written as a hole that reads as
  // zeros, so the copy stays as sparse as the source.
  ASSERT_EQ(::ftruncate(dst, end - begin), 0);
  std::vector<char> buffer(1 << 20);
  for (off_t at = begin; at < end;) {
    // SEEK_DATA gives the next data offset at or after at, or fails once no data is left, and the
    // loop then ends; data past the partition end also ends it.
    const off_t data = ::lseek(src, at, SEEK_DATA);
    if (data < 0 || data >= end) break;
    // SEEK_HOLE gives the end of this data extent (the end of the file also counts as a hole),
    // clipped to the end of the partition.
    const off_t hole = std::min<off_t>(::lseek(src, data, SEEK_HOLE), end);
    for (off_t p = data; p < hole;) {
      // Copies at most one MiB at a time; p - begin makes the offset relative to the partition, so
      // the partition's first sector lands at byte 0 of out.
      const ssize_t n = ::pread(src, buffer.data(), std::min<off_t>(buffer.size(), hole - p), p);
      ASSERT_GT(n, 0);
      ASSERT_EQ(::pwrite(dst, buffer.data(), n, p - begin), n);
      p += n;
    }
    // Scanning resumes at the hole, so zero ranges in the source are never read.
    at = hole;
  }
  ::close(src);
  ::close(dst);
}

// fsck.fat output lines that are no complaint. The label lives only in the
// root directory (the boot sector keeps "NO NAME"), which fsck.fat notes and
// offers to copy; FSInfo leaves the free cluster count "unknown", which
// fsck.fat offers to fill in.
bool is_fsck_fat_remark(const std::string& line) {
  // Apart from the remarks described above, this accepts blank lines, the version banner and the
  // summary line that holds " files, ". Any other line counts as a complaint and fails the test.
  return line.empty() || line.starts_with("fsck.fat ") || line.find(" files, ") != std::string::npos ||
         line == "Leaving filesystem unchanged." || line.starts_with("There is no label in boot sector, but there is") ||
         line == "  Auto-copying volume label from root directory to boot sector." ||
         line.starts_with("Free cluster summary uninitialized");
}

// type is the value passed to --type, and sectors is the card size. exfat picks which checkers
// run, and cluster_sectors is the expected number of sectors per cluster.
struct ImageCase {
  int type;
  std::uint64_t sectors;
  bool exfat;
  int cluster_sectors;
};

class CardImage : public ::testing::TestWithParam<ImageCase> {};

TEST_P(CardImage, FormatsAVolumeTheCheckersAccept) {
  const ImageCase c = GetParam();
  // Only the tools for this case's file system kind are needed; the case is skipped when any one
  // of them is absent.
  const bool tools = c.exfat ? have_tool("fsck.exfat") && have_tool("dump.exfat")
                             : have_tool("fsck.fat") && have_tool("minfo") && have_tool("mdir");
  if (!tools) GTEST_SKIP() << "file system checkers not installed (scripts/setup installs them)";
  const TempDir dir;
  const fs::path image = dir.path() / "card.img";
  // The label and serial are fixed, so the checkers' output can be matched against HELLO and
  // 1234ABCD below.
  const RunResult formatted = run(quoted(cardfmt()) + " --type " + std::to_string(c.type) + " --sectors " +
                                  std::to_string(c.sectors) + " --label HELLO --serial 1234ABCD --verify " +
                                  quoted(image));
  ASSERT_EQ(formatted.status, 0) << formatted.output;
  // The image must be exactly the card size, even when most of it is sparse.
  EXPECT_EQ(fs::file_size(image), c.sectors * 512);

  const Partition part = read_partition_entry(image);
  // The partition must leave room before it and must end exactly on the card's last sector.
  ASSERT_GT(part.start, 0u);
  ASSERT_EQ(part.start + part.sectors, c.sectors);
  const fs::path volume = dir.path() / "volume.img";
  extract_partition(image, part, volume);

  if (c.exfat) {
    EXPECT_EQ(part.type, 0x07);
    // With -n the checker changes nothing, and for exFAT any nonzero status fails.
    const RunResult check = run("fsck.exfat -n " + quoted(volume));
    EXPECT_EQ(check.status, 0) << check.output;
    const RunResult dump = run("dump.exfat " + quoted(volume));
    // dump.exfat separates names from values with tabs, prints the serial in lower-case hex and
    // gives the cluster size in bytes; for example, 64 sectors show as 32768.
    EXPECT_NE(dump.output.find("Volume label: \t\t\t\tHELLO\n"), std::string::npos) << dump.output;
    EXPECT_NE(dump.output.find("Volume Serial: \t\t\t\t0x1234abcd"), std::string::npos) << dump.output;
    EXPECT_NE(dump.output.find("Cluster size:  \t\t\t\t" + std::to_string(c.cluster_sectors * 512) + "\n"),
              std::string::npos)
        << dump.output;
    return;
  }
  // A status of 1 is let through because the accepted remarks are themselves findings. Whether a
  // real complaint exists is decided line by line below.
  const RunResult check = run("fsck.fat -n " + quoted(volume));
  EXPECT_LE(check.status, 1) << check.output;
  std::istringstream lines(check.output);
  for (std::string line; std::getline(lines, line);) EXPECT_TRUE(is_fsck_fat_remark(line)) << check.output;

  // mtools reads the card image through the partition offset.
  const std::string drive = quoted(fs::path(image.string() + "@@" + std::to_string(part.start * 512))) + " ::";
  // MTOOLS_SKIP_CHECK=1 turns off mtools' sanity checks of the volume. The "@@" suffix on the
  // image name gives the byte offset of the partition, and "::" names the root of that drive.
  const RunResult info = run("MTOOLS_SKIP_CHECK=1 minfo -i " + drive);
  // minfo states the cluster size in sectors, unlike dump.exfat, so cluster_sectors is compared
  // directly.
  EXPECT_NE(info.output.find("cluster size: " + std::to_string(c.cluster_sectors) + " sectors\n"), std::string::npos)
      << info.output;
  const RunResult dir_listing = run("MTOOLS_SKIP_CHECK=1 mdir -i " + drive);
  EXPECT_NE(dir_listing.output.find("Volume in drive : is HELLO"), std::string::npos) << dir_listing.output;
  // mdir shows the serial 1234ABCD as two groups of four hex digits.
  EXPECT_NE(dir_listing.output.find("Volume Serial Number is 1234-ABCD"), std::string::npos) << dir_listing.output;
}

// Each case's trailing comment names the formatter rule it exercises. The naming lambda below must
// keep every name unique, so that gtest accepts the suite.
INSTANTIATE_TEST_SUITE_P(EveryClass, CardImage,
                         ::testing::Values(ImageCase{4, 16 * MiB, false, 32},   // SD FAT12
                                           ImageCase{0, 1 * GiB, false, 32},    // SD FAT16
                                           ImageCase{2, 64 * MiB, false, 2},    // desktop FAT16
                                           ImageCase{3, 24 * MiB, false, 1},    // FAT16 by the FAT32 table
                                           ImageCase{8, 100 * MiB, false, 32},  // protected-area rules
                                           ImageCase{5, 1 * GiB, false, 16},    // SD FAT32
                                           ImageCase{5, 4 * GiB, false, 64},    // SD FAT32, just past the FAT16 band
                                           ImageCase{0, 8 * GiB, false, 64},    // SD FAT32, 4 MiB unit
                                           ImageCase{1, 4 * GiB, false, 8},     // desktop FAT32
                                           ImageCase{6, 1 * GiB, true, 64},     // SD exFAT
                                           ImageCase{7, 1 * GiB, true, 64},     // desktop exFAT
                                           ImageCase{7, 20 * GiB, true, 64},    // bitmap over 4 clusters
                                           ImageCase{0, 64 * GiB, true, 256}),  // SD exFAT by size
                         [](const auto& info) {
                           // A name is built from the type and the size in MiB; for example, type
                           // 0 with 1 GiB becomes type0_1024MiB, and type 0 with 64 GiB becomes
                           // type0_65536MiB.
                           return "type" + std::to_string(info.param.type) + "_" +
                                  std::to_string(info.param.sectors / MiB) + "MiB";
                         });

// The FAT run starts in the empty temporary directory, so a file written relative to the working
// directory would make the final is_empty check fail.
TEST(CardfmtCommandLine, GeometryIsOneJsonObjectAndWritesNothing) {
  const TempDir dir;
  const RunResult fat = run("cd " + quoted(dir.path()) + " && " + quoted(cardfmt()) + " --geometry --type 0 --sectors 2097152");
  // The expected figures agree with each other: 223 + 2,096,929 = 2,097,152 sectors. The data area
  // is 2,096,929 minus 1 reserved sector, minus 2 × 256 FAT sectors, minus 32 root sectors (512
  // entries × 32 bytes), which is 2,096,384.
  ASSERT_EQ(fat.status, 0) << fat.output;
  // Keys, values and their order.
  EXPECT_EQ(nlohmann::ordered_json::parse(fat.output), nlohmann::ordered_json::parse(
            "{\"class\": \"CFatFileSystem<SD_FAT_CHS>\", \"sectors\": 2097152, \"heads\": 64, \"sectors_per_track\": 63, "
            "\"partition_start\": 223, \"partition_sectors\": 2096929, \"partition_type\": 6, "
            "\"sectors_per_cluster\": 32, \"reserved_sectors\": 1, \"fat_bits\": 16, \"fat_sectors\": 256, "
            "\"root_entries\": 512, \"boundary_unit\": 128, \"data_sectors\": 2096384}")) << fat.output;
  // Exactly one newline means the whole object was printed on a single line, followed by nothing
  // else.
  EXPECT_EQ(std::count(fat.output.begin(), fat.output.end(), '\n'), 1) << fat.output;
  // 67,108,864 sectors is 32 GiB, which cardfmt lays out as exFAT for type 0.
  const RunResult exfat = run(quoted(cardfmt()) + " --geometry --type 0 --sectors 67108864");
  ASSERT_EQ(exfat.status, 0) << exfat.output;
  // Here the order of keys is not checked; only the listed figures and the absence of FAT-only
  // keys are.
  const auto exfat_geometry = nlohmann::json::parse(exfat.output);
  // data_sectors equals cluster_count × 256 (261,888 × 256 = 67,043,328).
  const std::pair<const char*, std::uint64_t> figures[] = {{"fat_offset", 16384}, {"fat_length", 16384},
      {"cluster_heap_offset", 32768}, {"cluster_count", 261888}, {"data_sectors", 67043328}};
  // value() gives 0 for a missing key, so a missing figure fails as a mismatch rather than
  // throwing.
  for (const auto& [key, value] : figures) EXPECT_EQ(exfat_geometry.value(key, std::uint64_t{0}), value) << key;
  // The exFAT geometry must not carry any key that belongs only to FAT.
  for (const char* key : {"fat_bits", "reserved_sectors", "root_entries", "fat_sectors"})
    EXPECT_FALSE(exfat_geometry.contains(key)) << key << " in " << exfat.output;
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(CardfmtCommandLine, RejectsBadUse) {
  const TempDir dir;
  const fs::path image = dir.path() / "x.img";
  struct Case {
    std::string args;
    int status;
    const char* message;
  };
  // Exit status 1 marks failures reported while formatting or opening; status 2 marks misuse of
  // the command line. 65,536 sectors is 32 MiB, 16,777,216 sectors is 8 GiB and 4,194,304 sectors
  // is 2 GiB.
  const Case cases[] = {
      {"--type 9 --sectors 65536 " + quoted(image), 1, "Incorrect File System Type"},
      {"--sectors 65536", 2, "no TARGET given"},
      {"--type x " + quoted(image), 2, "invalid value for --type"},
      {"--geometry --sectors 65536", 2, "--geometry needs --type and --sectors"},
      {"--sectors 0 " + quoted(image), 2, "--sectors must be between"},
      {"--frobnicate " + quoted(image), 2, "unknown option --frobnicate"},
      {quoted(dir.path() / "missing.img"), 1, "cannot open"},
      {"--type 2 --sectors 16777216 " + quoted(image), 1, "does not suit this file system type"},
      // FAT32 by its boot sector but under 65,525 clusters: every reader
      // would take it for FAT16.
      {"--type 5 --sectors 4194304 " + quoted(image), 1, "[Error] : The card size does not suit this file system type."},
      {"--type 0 --sectors 4194304 " + quoted(image), 1, "[Error] : The card size does not suit this file system type."},
  };
  // Each case must give both the expected status and its message as a substring of the merged
  // output.
  for (const auto& c : cases) {
    const RunResult r = run(quoted(cardfmt()) + " " + c.args);
    EXPECT_EQ(r.status, c.status) << c.args << ": " << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << ": " << r.output;
  }
  // --help must succeed and begin with the usage line.
  const RunResult help = run(quoted(cardfmt()) + " --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.output.starts_with("usage: cardfmt")) << help.output;
}

}  // namespace
