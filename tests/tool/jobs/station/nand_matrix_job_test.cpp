// The NAND job on every CPU type that drives NAND (6210-6430) with each
// flash part the simulator models (2, 4 and 8 KiB pages): nand.bin and the
// service pages go out under the 2 KiB configuration, the later files under
// the flash's own geometry (the 6210 keeps the geometry of its description
// files throughout), and a device that comes through the line a second time
// passes again.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/captured_messages.h"
#include "tests/tool/jobs/station/job_bench.h"

namespace tarnbeck {
namespace {

using test_support::CapturedMessages;
using job_testing::JobBench;
using job_testing::kZonePages;
using job_testing::small_part;

struct MatrixCase {
  qvsim::Chip chip;
  int cpu_type;
  const char* part;
};

std::string case_name(const ::testing::TestParamInfo<MatrixCase>& info) {
  return std::string(qvsim::chip_traits(info.param.chip).name) + "_" + info.param.part;
}

std::string file_bytes(const std::string& path) { return platform::testing::read_bytes(path); }

std::uint32_t le32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

class NandMatrix : public ::testing::TestWithParam<MatrixCase> {
 protected:
  NandMatrix() {
    bench_.board.edit([&](BoardSettings& b) { b.cpu_type = GetParam().cpu_type; });
    nand_ = std::make_shared<qvsim::NandFlash>(small_part(GetParam().part));
  }

  // One pass of a device with this flash through the line.
  int run_device(int cid) {
    bench_.plug(0, nand_, {}, GetParam().chip);
    PortJob& job = bench_.prepare(0, files_, static_cast<std::uint32_t>(cid));
    return PortJobThread(job);
  }

  // The file's first `pages` pages of `page_bytes` each, as the flash holds
  // them from `first_page` on (page data only, mode 3).
  void expect_pages(const std::string& image, std::uint32_t first_page, std::uint32_t page_bytes,
                    std::uint32_t pages) {
    const std::string bytes = file_bytes(image);
    for (std::uint32_t i = 0; i < pages && std::size_t{i} * page_bytes < bytes.size(); ++i) {
      const auto raw = nand_->raw_page(first_page + i);
      const std::size_t n = std::min<std::size_t>(page_bytes, bytes.size() - std::size_t{i} * page_bytes);
      EXPECT_EQ(0, std::memcmp(raw.data(), bytes.data() + std::size_t{i} * page_bytes, n))
          << image << " page " << first_page + i;
    }
  }

  CapturedMessages boxes_;
  JobBench bench_;
  std::shared_ptr<qvsim::NandFlash> nand_;
  std::map<int, std::string> files_;
};

TEST_P(NandMatrix, WritesEveryFileAndTheServicePagesAndPassesAgainOnRework) {
  const MatrixCase& c = GetParam();
  const qvsim::NandPart& part = nand_->part();
  // nand.bin a little over one block piece of the 2 KiB configuration.
  files_ = {{0, bench_.image("nand.bin", 128 * 2048 + 20000)},
            {1, bench_.image("loader.bin", 3 * part.page_size + 100)},
            {4, bench_.image("minios.bin", 5000)}};

  ASSERT_EQ(run_device(1), 0) << ::testing::PrintToString(boxes_.texts());
  EXPECT_TRUE(boxes_.texts().empty()) << ::testing::PrintToString(boxes_.texts());

  // nand.bin: 2 KiB pages, the file running on from page 0.
  expect_pages(files_[0], 0, 2048, 140);
  // loader.bin: the flash's own pages, but the 6210 stays in the geometry of
  // its description files (2 KiB pages).
  const std::uint32_t loader_page = c.cpu_type == 0 ? 2048 : part.page_size;
  expect_pages(files_[1], static_cast<std::uint32_t>(kZonePages), loader_page, 4);
  expect_pages(files_[4], static_cast<std::uint32_t>(4 * kZonePages), loader_page, 3);

  if (c.cpu_type != 0) {
    // The information page tells the system the flash's real geometry.
    const auto info = nand_->raw_page(static_cast<std::uint32_t>(bench_.board.snapshot().info_page_1));
    EXPECT_EQ(le32(info, 0), part.page_size);
    EXPECT_EQ(le32(info, 4), part.spare_size);
    EXPECT_EQ(le32(info, 8), part.pages_per_block);
  }
  const std::int32_t counted = bench_.board.programme_count();

  // The same device again: its service pages are overwritten, not failed.
  ASSERT_EQ(run_device(2), 0) << ::testing::PrintToString(boxes_.texts());
  EXPECT_TRUE(boxes_.texts().empty()) << ::testing::PrintToString(boxes_.texts());
  EXPECT_TRUE(nand_->bad_blocks().empty()) << ::testing::PrintToString(nand_->bad_blocks());
  EXPECT_EQ(bench_.board.programme_count(), counted + 1);
  expect_pages(files_[0], 0, 2048, 140);
  expect_pages(files_[1], static_cast<std::uint32_t>(kZonePages), loader_page, 4);
  for (const std::string& line : bench_.log_lines()) EXPECT_EQ(line.find("Error"), std::string::npos) << line;
}

// The flash is configured by the CPU type the operator selected, not by the
// board's CpuType: a board whose CpuType lies outside 0-5 selects CPU type 0,
// whose record comes from the description files (2 KiB pages here) even on
// a 4 KiB-page part.
TEST(NandJobSelectedCpuType, DrivesTheFlashConfiguration) {
  CapturedMessages boxes;
  JobBench bench;
  bench.board.edit([&](BoardSettings& b) { b.cpu_type = 9; });
  auto nand = std::make_shared<qvsim::NandFlash>(small_part("K9GAG08U0M"));
  qvsim::SocDevice& device = bench.plug(0, nand, {}, qvsim::Chip::qv6210);
  PortJob& job = bench.prepare(0, {{0, bench.image("nand.bin", 5000)}, {1, bench.image("loader.bin", 9000)}}, 1, 0);
  ASSERT_EQ(PortJobThread(job), 0) << ::testing::PrintToString(boxes.texts());
  const auto record = device.handoff_record();
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(le32(std::vector<std::uint8_t>(record->begin(), record->end()), 12), 2048u) << "page size of the record";
  EXPECT_EQ(le32(std::vector<std::uint8_t>(record->begin(), record->end()), 16), 64u) << "pages per block";
}

std::vector<MatrixCase> all_cases() {
  const std::pair<qvsim::Chip, int> chips[] = {{qvsim::Chip::qv6210, 0},
                                               {qvsim::Chip::qv6320, 1},
                                               {qvsim::Chip::qv6325, 2},
                                               {qvsim::Chip::qv6105b, 3},
                                               {qvsim::Chip::qv6430, 4}};
  std::vector<MatrixCase> cases;
  for (const auto& [chip, type] : chips) {
    for (const char* part : {"K9F2G08U0B", "K9GAG08U0M", "K9GBG08U0A"}) cases.push_back({chip, type, part});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryCpuTypeAndPart, NandMatrix, ::testing::ValuesIn(all_cases()), case_name);

}  // namespace
}  // namespace tarnbeck
