// What a skymedi controller checks in an open-card package, per model.

#include "sim/controller_card.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace qvsim {
namespace {

// A package built entry by entry the way the controller reads it.
class PackageBuilder {
 public:
  // Starts as a zeroed package of open_card_package_size bytes. Table slots that are never used,
  // and any bytes after the last file, stay zero.
  PackageBuilder() : bytes_(open_card_package_size, 0) {}

  // Fills table slot n, which starts at n*40, and appends the data at offset_, so files pack back
  // to back in the order they are added. The name is copied without a terminator and relies on the
  // zeroed buffer for the rest of its 32 bytes. The little-endian offset goes at slot byte 32 and
  // the length at byte 36. Example: in common() the CID lands at open_card_data_start, fdm 512
  // bytes later, and llf_parameter 700 bytes after that.
  PackageBuilder& add(const std::string& name, const std::vector<std::uint8_t>& data) {
    std::uint8_t* entry = bytes_.data() + entries_ * 40;
    std::memcpy(entry, name.data(), name.size());
    put_le32(entry + 32, offset_);
    put_le32(entry + 36, static_cast<std::uint32_t>(data.size()));
    std::memcpy(bytes_.data() + offset_, data.data(), data.size());
    offset_ += static_cast<std::uint32_t>(data.size());
    ++entries_;
    return *this;
  }
  // A CID register with byte 0 = 17 and its CRC7 in byte 15 (optionally
  // spoiled), in a 512-byte file.
  PackageBuilder& add_cid(bool good_crc = true) {
    std::vector<std::uint8_t> cid(512, 0);
    cid[0] = 17;
    // Fixed bytes 0x31..0x3E fill bytes 1..14, so the CRC in byte 15 is the same on every run.
    for (int i = 1; i < 15; ++i) cid[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(0x30 + i);
    // The CRC7 of bytes 0..14 goes in the upper seven bits, with the low bit set to 1.
    cid[15] = static_cast<std::uint8_t>(register_crc7(std::span(cid.data(), 15)) << 1 | 1);
    // Flipping bit 1 changes only the lowest CRC bit and leaves the low 1 bit alone, so the CRC is
    // the only thing that is wrong.
    if (!good_crc) cid[15] ^= 0x02;
    return add("CID", cid);
  }
  // check_model_package runs only if the general check finds nothing. It gets the entries that
  // check_open_card_package filled in. A general failure comes back with the prefix "general: ",
  // and a model failure comes back as it is. An empty string means the model accepts the package.
  std::string problem(const ControllerIdentity& identity) const {
    std::vector<PackageEntryView> entries;
    std::string problem = check_open_card_package(bytes_, entries);
    if (!problem.empty()) return "general: " + problem;
    return check_model_package(identity, bytes_, entries);
  }

 private:
  // Least significant byte first, as the controller reads offsets and lengths.
  static void put_le32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  std::vector<std::uint8_t> bytes_;
  std::size_t entries_ = 0;
  std::uint32_t offset_ = open_card_data_start;
};

// block() is exactly 512 bytes, the length the per-block models require of each entry. file()
// gives any other length.
std::vector<std::uint8_t> block() { return std::vector<std::uint8_t>(512, 0x5A); }
std::vector<std::uint8_t> file(std::size_t size) { return std::vector<std::uint8_t>(size, 0xA5); }

TEST(ControllerCardPackage, RegisterCrc7MatchesTheCardCommandFrames) {
  // GO_IDLE_STATE: 40 00 00 00 00 ends with 0x95 (CRC7 0x4A); SEND_IF_COND
  // with 0x1AA ends with 0x87 (CRC7 0x43).
  const std::uint8_t cmd0[] = {0x40, 0, 0, 0, 0};
  // SEND_IF_COND carries the argument 0x000001AA in its last four bytes.
  const std::uint8_t cmd8[] = {0x48, 0, 0, 0x01, 0xAA};
  // add_cid computes the CRC in CID byte 15 with this same function, so these known frames also
  // check the CID test data.
  EXPECT_EQ(register_crc7(cmd0), 0x4A);
  EXPECT_EQ(register_crc7(cmd8), 0x43);
}

// Each case builds a fresh package and compares the full problem text. An empty expected string
// means the package is accepted.
TEST(ControllerCardPackage, EachModelWantsItsEntriesAndPacking) {
  struct Case {
    const char* what;
    const char* model;
    std::function<void(PackageBuilder&)> build;
    std::string problem;
  };
  // CID, fdm and llf_parameter come first, in that order, in every accepted package below. Each
  // model's own entries follow them.
  const auto common = [](PackageBuilder& p) { p.add_cid().add("fdm", file(700)).add("llf_parameter", file(300)); };
  const Case cases[] = {
      {"6617SD whole files with 99", "6617SD",
       [&](PackageBuilder& p) {
         common(p);
         // The whole-file model takes one erase99, llf1_99 and llf2_99 file of any length.
         p.add("erase99", file(1000)).add("llf1_99", file(2000)).add("llf2_99", file(3000));
       },
       ""},
      {"6811MMC ends with vt_table_", "6811MMC",
       [&](PackageBuilder& p) {
         common(p);
         p.add("erase99", file(1000)).add("llf1_99", file(2000)).add("vt_table_99", file(3000));
       },
       ""},
      {"6811MMC with llf2_", "6811MMC",
       [&](PackageBuilder& p) {
         common(p);
         // This is the same package that 6617SD accepts. For 6811MMC the third entry must be
         // vt_table_99, so the check names that entry.
         p.add("erase99", file(1000)).add("llf1_99", file(2000)).add("llf2_99", file(3000));
       },
       "6811MMC: entry vt_table_99 missing or out of order"},
      {"6633SD per block", "6633SD",
       [&](PackageBuilder& p) {
         common(p);
         // Per-block models take numbered entries of one 512-byte block each. A stage may have
         // more than one, as llf1_00 and llf1_01 show.
         p.add("erase00", block()).add("llf1_00", block()).add("llf1_01", block()).add("llf2_00", block());
       },
       ""},
      {"6633MMC with a file shorter than a block", "6633MMC",
       [&](PackageBuilder& p) {
         common(p);
         // This package has no erase entry and is still accepted.
         p.add("llf1_00", block()).add("llf2_00", block());
       },
       ""},
      {"6633SD packed whole", "6633SD",
       [&](PackageBuilder& p) {
         common(p);
         // A whole-file name is refused by a per-block model as unexpected.
         p.add("erase99", file(1000));
       },
       "6633SD: unexpected entry erase99"},
      {"6633SD block entry of another length", "6633SD",
       [&](PackageBuilder& p) {
         common(p);
         // The name fits the per-block form, but 1000 bytes is not one block, so the length check
         // fails.
         p.add("erase00", file(1000));
       },
       "6633SD: entry erase00 is not one 512-byte block"},
      {"6617SD without fdm", "6617SD",
       [&](PackageBuilder& p) {
         // Dropping fdm is reported as missing or out of order.
         p.add_cid().add("llf_parameter", file(300));
       },
       "6617SD: entry fdm missing or out of order"},
      {"CID with a wrong CRC", "6617SD",
       [&](PackageBuilder& p) {
         // The files are only a few bytes long, yet the expected text names only the CID CRC.
         p.add_cid(false).add("fdm", file(7)).add("llf_parameter", file(3));
         p.add("erase99", file(1)).add("llf1_99", file(1)).add("llf2_99", file(1));
       },
       "6617SD: CID byte 15 is not its CRC7"},
  };
  for (const Case& c : cases) {
    PackageBuilder package;
    c.build(package);
    // skymedi_identity is dereferenced, so every model named in the table must be one it knows.
    // c.what labels the case that failed.
    EXPECT_EQ(package.problem(*skymedi_identity(c.model)), c.problem) << c.what;
  }
}

}  // namespace
}  // namespace qvsim
