// The pieces of skymedi card opening that need no device: the CRC7 of the
// card registers, the CID file update, the open-card package and the
// result messages.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "tests/support/captured_messages.h"
#include "tests/tool/jobs/cards/skymedi_folder.h"
#include "tool/jobs/cards/card_open_skymedi.h"
#include "tool/jobs/cards/card_result.h"
#include "tool/jobs/cards/cid.h"
#include "tool/jobs/cards/open_card_package.h"

namespace tarnbeck {
namespace {

using test_support::CapturedMessages;
using job_testing::SkymediFolder;
using job_testing::skymedi_block;
using job_testing::tagged_bytes;

TEST(Crc7, MatchesTheCommandCrcsOfTheCardProtocol) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::uint8_t crc;
  };
  const Case cases[] = {
      {{0x40, 0x00, 0x00, 0x00, 0x00}, 0x4A},  // GO_IDLE_STATE, sent as 0x95
      {{0x48, 0x00, 0x00, 0x01, 0xAA}, 0x43},  // SEND_IF_COND, sent as 0x87
      {{0x51, 0x00, 0x00, 0x00, 0x00}, 0x2A},  // READ_SINGLE_BLOCK, sent as 0x55
      {{}, 0x00},
  };
  // The card sends each CRC shifted left with an end bit of 1; for example 0x4A becomes 0x95.
  // Empty input gives 0.
  for (const Case& c : cases) EXPECT_EQ(crc7(c.bytes), c.crc);
}

struct CidCase {
  const char* model;
  std::uint8_t layout;
  // The first 16 bytes of the updated CID file.
  std::array<std::uint8_t, 16> expected;
};

class CidFileUpdate : public ::testing::TestWithParam<CidCase> {};

TEST_P(CidFileUpdate, PlacesTheSerialNumberAndTheCrc) {
  const CidCase& c = GetParam();
  SkymediFolder folder({});
  CardInfoBlock block = skymedi_block(kModel6633Sd);
  // Byte 17 of the block chooses where the serial number is read from and written to.
  block[17] = c.layout;
  // Serial number 0x00010203 in both layouts' places (24-27 and 25-28).
  const std::uint8_t serial[] = {0x00, 0x01, 0x02, 0x03, 0x03};
  // SD reads block bytes 24 to 27. The trailing 0x03 in byte 28 shows that byte 28 is not copied,
  // since SD output byte 13 keeps the file's 0x01.
  std::memcpy(&block[24], serial, 5);
  if (c.layout == kCidLayoutMmc) {
    // MMC reads bytes 25 to 28. The 0xEE in byte 24 must not appear in the output.
    block[24] = 0xEE;
    std::memcpy(&block[25], serial, 4);
  }
  {
    // The lock is held only for the update; the inner scope releases it before the file is read
    // back.
    auto lock = lock_cid_file();
    update_cid_file(folder.path(), block);
  }
  const std::string file = folder.read(kCidFileName);
  ASSERT_EQ(file.size(), 512u);
  // SD places the serial at bytes 9 to 12 and MMC at bytes 10 to 13; "neither" keeps the file's
  // serial. Byte 15 differs in each case because the CRC is recomputed over the new bytes.
  EXPECT_EQ(std::memcmp(file.data(), c.expected.data(), 16), 0) << c.model;
  // Only the first 16 bytes are rewritten; the rest of the 512 stays zero.
  EXPECT_EQ(file.find_first_not_of('\0', 16), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, CidFileUpdate,
    ::testing::Values(
        CidCase{"SD", kCidLayoutSd,
                {0x11, 0x53, 0x44, 0x53, 0x4B, 0x4D, 0x4F, 0x44, 0x10, 0x00, 0x01, 0x02, 0x03, 0x01, 0x2C, 0xDB}},
        CidCase{"MMC", kCidLayoutMmc,
                {0x11, 0x53, 0x44, 0x53, 0x4B, 0x4D, 0x4F, 0x44, 0x10, 0xAA, 0x00, 0x01, 0x02, 0x03, 0x2C, 0x2F}},
        CidCase{"neither", kCidLayoutNone,
                {0x11, 0x53, 0x44, 0x53, 0x4B, 0x4D, 0x4F, 0x44, 0x10, 0xAA, 0xBB, 0xCC, 0xDD, 0x01, 0x2C, 0x17}}));

TEST(CidFileUpdateFailure, AMissingFileIsReportedAndNotCreated) {
  test_support::CapturedMessages boxes;
  platform::testing::ScratchDirectory empty;
  auto lock = lock_cid_file();
  // The empty scratch directory has no CID file. The update must report this with a box and must
  // not create the file.
  update_cid_file(empty.path(), skymedi_block(kModel6617Sd));
  EXPECT_EQ(boxes.texts(), std::vector<std::string>{"open file: You_Parameter_CID.bin fail please try again !"});
  EXPECT_FALSE(std::filesystem::exists(empty / kCidFileName));
}

struct LayoutCase {
  std::uint8_t model;
  std::vector<PackageEntry> entries;
};

// The used entries of a package's directory; free entries must be all zero.
std::vector<PackageEntry> read_directory(const std::uint8_t* package) {
  std::vector<PackageEntry> entries;
  for (std::size_t i = 0; i < kDirectoryEntries; ++i) {
    const std::uint8_t* raw = package + i * kDirectoryEntrySize;
    if (raw[0] == 0) {
      EXPECT_TRUE(std::all_of(raw, raw + kDirectoryEntrySize, [](std::uint8_t b) { return b == 0; })) << i;
      continue;
    }
    PackageEntry e;
    e.name.assign(reinterpret_cast<const char*>(raw), strnlen(reinterpret_cast<const char*>(raw), kEntryNameSize));
    std::memcpy(&e.offset, raw + 32, 4);
    std::memcpy(&e.length, raw + 36, 4);
    entries.push_back(e);
  }
  return entries;
}

std::string describe(const std::vector<PackageEntry>& entries) {
  std::string text;
  // Produces text such as "CID@4096+512 fdm@4608+300 " with a trailing space, so whole directories
  // compare as one string.
  for (const auto& e : entries) text += e.name + "@" + std::to_string(e.offset) + "+" + std::to_string(e.length) + " ";
  return text;
}

std::string bytes_at(const std::uint8_t* package, std::uint32_t offset, std::size_t length) {
  return std::string(reinterpret_cast<const char*>(package) + offset, length);
}

class PackageLayout : public ::testing::TestWithParam<LayoutCase> {
 protected:
  DeviceBuffers buffers_;
  // Declared after buffers_, so buffers_ is already built when this initializer runs.
  DeviceContext context_ = buffers_.new_context(FirstChip::selected);
  std::uint8_t* buffer() { return context_.transfer_buffer; }
};

// Sizes of the five files: CID 512, fdm 300, llf_parameter 200, erase 1000,
// llf1_ 1536 (three whole blocks), llf2_ / vt_table_ 700.
const std::map<std::string, std::size_t> kSizes = {
    {"FDM", 300}, {"LLF", 200}, {"File2", 1000}, {"File0", 1536}, {"File1", 700}};

TEST_P(PackageLayout, EntriesAndDataFollowTheModel) {
  const LayoutCase& c = GetParam();
  SkymediFolder folder(kSizes);
  // The buffer is filled with 0x5A first, so the zero checks below prove the builder clears the
  // unused space itself.
  std::memset(buffer(), 0x5A, kPackageSize);
  DeviceContext& context = context_;
  const CardInfoBlock block = skymedi_block(c.model);
  const auto files = read_open_card_files(folder.path(), block);
  ASSERT_TRUE(files.has_value());
  ASSERT_TRUE(build_open_card_package(context, folder.path(), block, *files));
  EXPECT_EQ(context.length, kPackageSize);

  const std::vector<PackageEntry> got = read_directory(buffer());
  EXPECT_EQ(describe(got), describe(c.entries));
  // The last 16 bytes before the data start at 4096 must be zero.
  EXPECT_EQ(bytes_at(buffer(), 4080, 16), std::string(16, '\0'));
  // The whole files sit at their entries: CID, fdm, llf_parameter.
  EXPECT_EQ(bytes_at(buffer(), 4096, 512), folder.read(kCidFileName));
  EXPECT_EQ(bytes_at(buffer(), 4608, 300), tagged_bytes('F', 300));
  EXPECT_EQ(bytes_at(buffer(), 4908, 200), tagged_bytes('L', 200));
  // The last file's data ends the package's content; the rest is zero.
  const PackageEntry& last = got.back();
  // On 6633 models the last file's whole 700 bytes are copied even though its single entry covers
  // only 512. For 6633SD the end is 7156 + 700 = 7856; for 6617SD it is 7644 + 700 = 8344.
  const std::uint32_t end = last.offset + (c.model <= kModel6633Mmc ? 700u : last.length);
  // The first 700 bytes at the last entry are always File1's data.
  EXPECT_EQ(bytes_at(buffer(), last.offset, 700), tagged_bytes('1', 700));
  const std::string rest = bytes_at(buffer(), end, kPackageSize - end);
  EXPECT_EQ(rest.find_first_not_of('\0'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Models, PackageLayout,
    ::testing::Values(
        // 6633: one entry per whole 512-byte block; the erase file's 488-byte
        // remainder is overwritten by llf1_, which starts 512 bytes after it.
        LayoutCase{kModel6633Sd,
                   {{"CID", 4096, 512}, {"fdm", 4608, 300}, {"llf_parameter", 4908, 200}, {"erase00", 5108, 512},
                    {"llf1_00", 5620, 512}, {"llf1_01", 6132, 512}, {"llf1_02", 6644, 512}, {"llf2_00", 7156, 512}}},
        LayoutCase{kModel6633Mmc,
                   {{"CID", 4096, 512}, {"fdm", 4608, 300}, {"llf_parameter", 4908, 200}, {"erase00", 5108, 512},
                    {"llf1_00", 5620, 512}, {"llf1_01", 6132, 512}, {"llf1_02", 6644, 512}, {"llf2_00", 7156, 512}}},
        // 6617SD and 6811MMC: one entry per file with the suffix 99.
        LayoutCase{kModel6617Sd,
                   {{"CID", 4096, 512}, {"fdm", 4608, 300}, {"llf_parameter", 4908, 200}, {"erase99", 5108, 1000},
                    {"llf1_99", 6108, 1536}, {"llf2_99", 7644, 700}}},
        LayoutCase{kModel6811Mmc,
                   {{"CID", 4096, 512}, {"fdm", 4608, 300}, {"llf_parameter", 4908, 200}, {"erase99", 5108, 1000},
                    {"llf1_99", 6108, 1536}, {"vt_table_99", 7644, 700}}}));

TEST(PackageLayoutOverlap, SixThirtyThreeEraseDataIsOverwrittenByTheNextFile) {
  SkymediFolder folder(kSizes);
  DeviceBuffers buffers;
  DeviceContext context = buffers.new_context(FirstChip::selected);
  const std::uint8_t* buffer = context.transfer_buffer;
  const CardInfoBlock block = skymedi_block(kModel6633Sd);
  ASSERT_TRUE(build_open_card_package(context, folder.path(), block, *read_open_card_files(folder.path(), block)));
  // Erase data fills 5108 to 5620, but only its first 512 bytes survive. llf1_ then starts at 5620
  // and covers the remaining 488.
  EXPECT_EQ(bytes_at(buffer, 5108, 512), tagged_bytes('2', 1000).substr(0, 512));
  EXPECT_EQ(bytes_at(buffer, 5620, 1536), tagged_bytes('0', 1536));
}

class PackageAppend : public ::testing::Test {
 protected:
  // Writes a tagged file of the given size into the scratch directory and returns its path.
  std::filesystem::path file(const std::string& name, std::size_t size) {
    const auto path = dir_ / name;
    platform::testing::write_bytes(path, tagged_bytes('x', size));
    return path;
  }
  platform::testing::ScratchDirectory dir_;
  std::unique_ptr<std::uint8_t[]> buffer_{new std::uint8_t[kPackageSize]};
  test_support::CapturedMessages boxes_;
};

TEST_F(PackageAppend, AFileShorterThanABlockGetsNoEntryAndIsOverwritten) {
  OpenCardPackage package(buffer_.get());
  ASSERT_TRUE(package.append_file(file("a", 600), "CID", PackMode::whole));
  ASSERT_TRUE(package.append_file(file("b", 300), "erase", PackMode::per_block));
  ASSERT_TRUE(package.append_file(file("c", 512), "llf1_", PackMode::per_block));
  // CID ends at 4096 + 600 = 4696. The 300-byte erase file has no whole block, so it gets no
  // entry, and llf1_ is placed at 4696 over its data.
  EXPECT_EQ(describe(read_directory(buffer_.get())), "CID@4096+600 llf1_00@4696+512 ");
  EXPECT_TRUE(boxes_.texts().empty());
}

// Two limits apply: suffixes have two digits, so at most 100 blocks fit; and the directory's free
// slots. The cases imply 102 slots in all.
TEST_F(PackageAppend, PerBlockFilesAreBoundedByTheDirectoryAndTwoDigits) {
  struct Case {
    std::size_t entries_used;
    std::size_t blocks;
    bool accepted;
  };
  const Case cases[] = {
      {0, 100, true},    // suffixes 00-99
      {0, 101, false},   // no suffix for block 100
      {2, 100, true},    // exactly the 100 free entries
      {3, 100, false},   // 99 free entries
  };
  for (const Case& c : cases) {
    OpenCardPackage package(buffer_.get());
    for (std::size_t i = 0; i < c.entries_used; ++i) {
      ASSERT_TRUE(package.append_file(file("small", 16), "f" + std::to_string(i), PackMode::whole));
    }
    // An extra 100 bytes beyond the whole blocks, which need no entry of their own.
    const auto path = file("big", c.blocks * kPackageBlockSize + 100);
    const std::size_t before = boxes_.texts().size();
    EXPECT_EQ(package.append_file(path, "llf1_", PackMode::per_block), c.accepted) << c.blocks;
    if (c.accepted) {
      // With 100 blocks the last entry is "llf1_99".
      EXPECT_EQ(package.entry(c.entries_used + c.blocks - 1).name, "llf1_" + std::to_string(c.blocks - 1));
      EXPECT_EQ(boxes_.texts().size(), before);
    } else {
      // A refused file leaves the directory as it was, and one box names its path.
      EXPECT_EQ(package.first_free_entry(), c.entries_used) << "nothing of the refused file is described";
      ASSERT_EQ(boxes_.texts().size(), before + 1);
      EXPECT_NE(boxes_.texts().back().find(path.string()), std::string::npos);
    }
  }
}

TEST_F(PackageAppend, RefusesWhatCannotBeDescribed) {
  struct Case {
    const char* what;
    std::string name;
    PackMode mode;
    std::size_t size;
  };
  const Case cases[] = {
      {"a per-block name over 25 characters", std::string(26, 'n'), PackMode::per_block, 1024},
      {"data past the end of the package", "big", PackMode::whole, kPackageSize - 2 * 4096 + 1},
  };
  for (const Case& c : cases) {
    OpenCardPackage package(buffer_.get());
    ASSERT_TRUE(package.append_file(file("first", 4096), "first", PackMode::whole));
    EXPECT_FALSE(package.append_file(file("f", c.size), c.name, c.mode)) << c.what;
    EXPECT_EQ(package.first_free_entry(), 1u) << c.what;
  }
  // These refusals raise no box; the refusals in the previous test do.
  EXPECT_TRUE(boxes_.texts().empty());
}

// An entry whose data would start inside the directory (or wrap past 4 GiB)
// takes no file after it: the data would overwrite the entries.
TEST_F(PackageAppend, RefusesToPackAfterAnEntryThatPointsIntoTheDirectory) {
  struct Case {
    const char* what;
    std::uint32_t offset, length;
  };
  const Case cases[] = {
      {"offset and length zero", 0, 0},
      {"ends inside the directory", 100, 200},
      {"wraps past 4 GiB", 0xFFFFFF00u, 0x200u},
  };
  for (const Case& c : cases) {
    OpenCardPackage package(buffer_.get());
    std::uint8_t* first = buffer_.get();
    first[0] = 'x';
    for (int i = 0; i < 4; ++i) {
      // Offset and length are written little-endian just after the name field. This happens after
      // the package is made, so append_file must read existing entries from the buffer.
      first[kEntryNameSize + i] = static_cast<std::uint8_t>(c.offset >> (8 * i));
      first[kEntryNameSize + 4 + i] = static_cast<std::uint8_t>(c.length >> (8 * i));
    }
    const std::vector<std::uint8_t> directory(buffer_.get(), buffer_.get() + kPackageDataStart);
    EXPECT_FALSE(package.append_file(file("f", 700), "llf1_", PackMode::whole)) << c.what;
    // Nothing in the directory may change when the append is refused.
    EXPECT_EQ(std::vector<std::uint8_t>(buffer_.get(), buffer_.get() + kPackageDataStart), directory) << c.what;
  }
}

TEST_F(PackageAppend, NamesAreCutToTheirLimits) {
  OpenCardPackage package(buffer_.get());
  ASSERT_TRUE(package.append_file(file("a", 10), std::string(40, 'w'), PackMode::whole));
  ASSERT_TRUE(package.append_file(file("b", 10), std::string(28, 's'), PackMode::suffixed));
  ASSERT_TRUE(package.append_file(file("c", 512), std::string(25, 'p'), PackMode::per_block));
  // Whole names are cut to 31 characters.
  EXPECT_EQ(package.entry(0).name, std::string(31, 'w'));
  // The 28-character suffixed name comes out as 29 characters, ending in a single '9'.
  EXPECT_EQ(package.entry(1).name, std::string(28, 's') + "9");
  // A 25-character per-block name fits with its two-digit suffix.
  EXPECT_EQ(package.entry(2).name, std::string(25, 'p') + "00");
}

TEST_F(PackageAppend, AMissingFileIsNamedInTheMessage) {
  OpenCardPackage package(buffer_.get());
  const auto missing = dir_ / "nowhere.bin";
  EXPECT_FALSE(package.append_file(missing, "fdm", PackMode::whole));
  EXPECT_EQ(boxes_.texts(), std::vector<std::string>{"append open card file: " + missing.string() + " not exit"});
}

TEST(CardResult, MessagesFollowTheTableAndLargeCodesCountAsOne) {
  const std::pair<std::uint32_t, std::string_view> cases[] = {
      {0, ""},
      {1, "open card error !"},
      {5, "open card type error !"},
      {8, "open card stat reg crc error!"},
      {11, "cannot open card !"},
      {12, "open card error !"},
      {0xFFFFFFFFu, "open card error !"},
  };
  // Codes past the table's last entry, such as 12 and 0xFFFFFFFF, get the same text as code 1.
  // Code 0 has no text.
  for (const auto& [code, text] : cases) EXPECT_EQ(card_result_message(code), text) << code;
  // shown_card_result likewise folds any code above 11 into 1.
  EXPECT_EQ(shown_card_result(12), 1u);
  EXPECT_EQ(shown_card_result(11), 11u);
}

}  // namespace
}  // namespace tarnbeck
