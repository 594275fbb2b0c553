/*
 * Simulates the controller side of an SD card: card_info() fills a 512-byte identity answer, and
 * open_card() stores a received open-card package, checks its directory with
 * check_open_card_package() and then, only if that passes, what a skymedi model expects with
 * check_model_package(). All card state sits behind card_mutex_; setters fix the result codes each
 * operation returns, and getters expose what the card has seen. Each directory entry is 40 bytes:
 * a zero-padded 32-byte name, then a little-endian offset and length.
 */
#include "sim/controller_card.h"

#include "sim/json_text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace qvsim {

namespace {

constexpr std::size_t entry_size = 40;
constexpr std::size_t entry_name_size = 32;
// An open-card package starts with the card's CID file.
constexpr std::string_view first_entry_name = "CID";
// Result code of a package the controller cannot use.
constexpr std::uint32_t open_card_error = 1;

// Little-endian, the byte order of the directory's offset and length fields.
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

bool all_zero(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

ControllerIdentity skymedi(std::uint8_t high, std::uint8_t low, std::uint8_t card_type) {
  ControllerIdentity id;
  id.flash_id = skymedi_flash_id;
  id.controller_type = skymedi_controller_type;
  id.model_high = high;
  id.model_low = low;
  id.card_type = card_type;
  return id;
}

}  // namespace

// Matches after upper-casing, so "6633mmc" gives model 2.8 with card type 1.
std::optional<ControllerIdentity> skymedi_identity(std::string_view model) {
  const std::string name = upper(model);
  if (name == "6617SD") return skymedi(1, 7, 0);
  if (name == "6633SD") return skymedi(2, 8, 0);
  if (name == "6633MMC") return skymedi(2, 8, 1);
  if (name == "6811MMC") return skymedi(0, 13, 1);
  return std::nullopt;
}

ControllerIdentity kavix_identity() {
  ControllerIdentity id;
  id.controller_type = kavix_controller_type;
  return id;
}

ControllerIdentity foreign_identity(std::uint8_t controller_type) {
  ControllerIdentity id;
  id.controller_type = controller_type;
  return id;
}

std::string check_open_card_package(std::span<const std::uint8_t> package, std::vector<PackageEntryView>& entries) {
  entries.clear();
  if (package.size() != open_card_package_size) {
    return "package of " + std::to_string(package.size()) + " bytes, not 1 MiB";
  }
  // 102 entries of 40 bytes end at 4080, leaving 16 bytes before the data at 4096 that must be
  // zero.
  const std::size_t directory_end = open_card_directory_entries * entry_size;
  if (!all_zero(package.subspan(directory_end, open_card_data_start - directory_end))) {
    return "bytes 4080-4095 are not zero";
  }
  // Once a free entry is seen, every later entry must be free too.
  bool free_seen = false;
  std::uint32_t previous_end = open_card_data_start;
  for (std::size_t i = 0; i < open_card_directory_entries; ++i) {
    const auto raw = package.subspan(i * entry_size, entry_size);
    // A zero first byte marks a free entry, so a used entry's name is never empty.
    if (raw[0] == 0) {
      if (!all_zero(raw)) return "free entry " + std::to_string(i) + " is not all zero";
      free_seen = true;
      continue;
    }
    if (free_seen) return "entry " + std::to_string(i) + " follows a free entry";
    const auto* name = reinterpret_cast<const char*>(raw.data());
    const std::size_t name_length = strnlen(name, entry_name_size);
    // strnlen returns 32 when no zero byte lies in the name field.
    if (name_length == entry_name_size) return "entry " + std::to_string(i) + " has no terminated name";
    if (!all_zero(raw.subspan(name_length, entry_name_size - name_length))) {
      return "entry " + std::to_string(i) + " has bytes after its name";
    }
    PackageEntryView entry{std::string(name, name_length), le32(&raw[32]), le32(&raw[36])};
    // The first entry must start at 4096 and each next one where the previous ends: CID at 4096
    // with length 16 puts the next entry at 4112.
    if (entry.offset != previous_end) {
      return "entry " + entry.name + " does not start where the data ahead of it ends";
    }
    // Checked in 64 bits so offset plus length cannot wrap past the 1 MiB bound.
    if (std::uint64_t{entry.offset} + entry.length > open_card_package_size) {
      return "entry " + entry.name + " points outside the package's data";
    }
    previous_end = entry.offset + entry.length;
    entries.push_back(std::move(entry));
  }
  if (entries.empty()) return "empty directory";
  if (entries.front().name != first_entry_name) return "the first entry is not the CID file";
  return {};
}

std::uint8_t register_crc7(std::span<const std::uint8_t> bytes) {
  std::uint8_t crc = 0;
  for (const std::uint8_t byte : bytes) {
    for (int bit = 7; bit >= 0; --bit) {
      // Feedback is the incoming bit XOR the register's top bit (bit 6); shifting and XORing 0x09
      // applies the x^3 and 1 taps.
      const bool feedback = (((byte >> bit) & 1) != 0) != ((crc & 0x40) != 0);
      crc = static_cast<std::uint8_t>((crc << 1) & 0x7F);
      if (feedback) crc ^= 0x09;
    }
  }
  return crc;
}

namespace {

enum class PackMode { whole_99, per_block };

struct ModelRules {
  const char* name;
  PackMode mode;
  const char* last_entry;  // llf2_ or vt_table_
};

// Only skymedi identities with a known model pair get rules; other identities pass
// check_model_package unchecked.
std::optional<ModelRules> rules_of(const ControllerIdentity& id) {
  if (id.controller_type != skymedi_controller_type) return std::nullopt;
  if (id.model_high == 1 && id.model_low == 7) return ModelRules{"6617SD", PackMode::whole_99, "llf2_"};
  if (id.model_high == 2 && id.model_low == 8) {
    return ModelRules{id.card_type == 0 ? "6633SD" : "6633MMC", PackMode::per_block, "llf2_"};
  }
  if (id.model_high == 0 && id.model_low == 13) return ModelRules{"6811MMC", PackMode::whole_99, "vt_table_"};
  return std::nullopt;
}

// Formats n modulo 100 as two digits, e.g. 7 gives "07".
std::string two_digits(unsigned n) {
  char text[8];
  std::snprintf(text, sizeof text, "%02u", n % 100);
  return text;
}

}  // namespace

std::string check_model_package(const ControllerIdentity& identity, std::span<const std::uint8_t> package,
                                const std::vector<PackageEntryView>& entries) {
  const auto rules = rules_of(identity);
  if (!rules) return {};
  const std::string model = rules->name;
  std::size_t at = 0;
  // These three entries must come first and in this order.
  for (const char* whole : {"CID", "fdm", "llf_parameter"}) {
    if (at >= entries.size() || entries[at].name != whole) return model + ": entry " + whole + " missing or out of order";
    ++at;
  }
  for (const std::string& name : {std::string("erase"), std::string("llf1_"), std::string(rules->last_entry)}) {
    if (rules->mode == PackMode::whole_99) {
      if (at >= entries.size() || entries[at].name != name + "99") {
        return model + ": entry " + name + "99 missing or out of order";
      }
      ++at;
      continue;
    }
    // One entry per whole 512-byte block: name00, name01, ...; a file shorter
    // than a block has none.
    for (unsigned block = 0; at < entries.size() && entries[at].name == name + two_digits(block); ++block, ++at) {
      if (entries[at].length != 512) return model + ": entry " + entries[at].name + " is not one 512-byte block";
    }
  }
  if (at != entries.size()) return model + ": unexpected entry " + entries[at].name;

  const PackageEntryView& cid_entry = entries.front();
  if (cid_entry.length < 16) return model + ": CID shorter than 16 bytes";
  // Relies on check_open_card_package having bounds-checked the CID entry first.
  const auto cid = package.subspan(cid_entry.offset, 16);
  if (cid[0] != 17) return model + ": CID byte 0 is not 17";
  // CRC7 over bytes 0-14, shifted left with bit 0 set: a CRC of 0x25 must give byte 15 = 0x4B.
  const std::uint8_t expected = static_cast<std::uint8_t>(register_crc7(cid.first(15)) << 1 | 1);
  if (cid[15] != expected) return model + ": CID byte 15 is not its CRC7";
  return {};
}

ControllerCard::ControllerCard(ControllerIdentity identity, std::uint64_t sector_count)
    : SdCard(sector_count), identity_(identity) {}

std::optional<std::uint32_t> ControllerCard::card_info(const CardRequest& request, std::span<std::uint8_t, 512> out) {
  std::lock_guard lock(card_mutex_);
  last_info_selector_ = request.address;
  // Zeroing first leaves every byte outside the identity fields at 0.
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  std::copy(identity_.flash_id.begin(), identity_.flash_id.end(), out.begin());
  out[29] = identity_.controller_type;
  out[30] = identity_.model_high;
  out[31] = identity_.model_low;
  out[34] = identity_.card_type;
  return info_result_;
}

std::optional<std::uint32_t> ControllerCard::open_card(const CardRequest&, std::span<const std::uint8_t> data) {
  std::lock_guard lock(card_mutex_);
  // Only the skymedi controllers take a package from the device.
  if (identity_.controller_type != skymedi_controller_type) return std::nullopt;
  // Counts every package received, refused ones too.
  ++open_count_;
  // The package is kept even when it fails the checks, so it can be inspected.
  package_.assign(data.begin(), data.end());
  problem_ = check_open_card_package(data, entries_);
  if (problem_.empty()) problem_ = check_model_package(identity_, data, entries_);
  // A refused package answers open_card_error whatever result was configured, and leaves opened_
  // as it was.
  if (!problem_.empty()) return open_card_error;
  // An accepted package with a non-zero configured result clears opened_ even if an earlier one
  // set it.
  opened_ = open_result_ == 0;
  return open_result_;
}

void ControllerCard::set_card_info_result(std::uint32_t result) {
  std::lock_guard lock(card_mutex_);
  info_result_ = result;
}

void ControllerCard::set_open_card_result(std::uint32_t result) {
  std::lock_guard lock(card_mutex_);
  open_result_ = result;
}

std::optional<std::uint32_t> ControllerCard::last_info_selector() const {
  std::lock_guard lock(card_mutex_);
  return last_info_selector_;
}

unsigned ControllerCard::open_count() const {
  std::lock_guard lock(card_mutex_);
  return open_count_;
}

bool ControllerCard::opened() const {
  std::lock_guard lock(card_mutex_);
  return opened_;
}

std::vector<PackageEntryView> ControllerCard::package_entries() const {
  std::lock_guard lock(card_mutex_);
  return entries_;
}

std::vector<std::uint8_t> ControllerCard::package() const {
  std::lock_guard lock(card_mutex_);
  return package_;
}

std::string ControllerCard::state_json() const {
  std::lock_guard lock(card_mutex_);
  JsonObject state;
  state["card"] = "controller";
  state["controller_type"] = identity_.controller_type;
  state["opened"] = opened_;
  state["open_count"] = open_count_;
  // protocol_problems is always written as an empty array.
  state["protocol_problems"] = JsonObject::array();
  return json_line(state);
}

std::string ControllerCard::package_problem() const {
  std::lock_guard lock(card_mutex_);
  return problem_;
}

}  // namespace qvsim
