/*
 * Parses command-line fault texts into a FaultPlan, and applies the SD sector faults when the
 * simulated card is read or written. A single table, fault_kinds, pairs each fault name with the
 * form of its value, its usage lines and an adder function. add_fault looks the name up in that
 * table and checks that a value is given exactly when the form expects one. It then hands the text
 * after '=' to the adder, which returns an empty string or a short problem that add_fault prefixes
 * with the whole fault text. fault_usage_text formats the same table, and numbers are decimal or
 * hexadecimal after 0x.
 */
#include "sim/faults.h"

#include <array>
#include <charconv>

#include "sim/kavix_block_options.h"

namespace qvsim {

// lower_bound gives the smallest failing sector at or above first, so one lookup decides the
// write. Example: first 100 and count 8 fail with sector 107 (107 - 100 = 7 < 8) but not with 108.
// Because that sector is never below first, the subtraction cannot wrap.
bool SdFaults::write_fails(std::uint64_t first, std::uint64_t count) const {
  const auto failing = failing_sectors.lower_bound(first);
  return failing != failing_sectors.end() && *failing - first < count;
}

std::vector<std::uint64_t> SdFaults::corrupt_read(std::uint64_t first, std::span<std::uint8_t> out) {
  constexpr std::uint64_t sector_bytes = 512;
  // Only whole 512-byte sectors of out count, so trailing bytes of a partial sector are never
  // corrupted.
  const std::uint64_t count = out.size() / sector_bytes;
  std::vector<std::uint64_t> corrupted;
  for (auto it = corrupt_read_sectors.lower_bound(first);
       it != corrupt_read_sectors.end() && it->first - first < count;) {
    // Only the caller's copy changes; the card's stored data is untouched.
    out[(it->first - first) * sector_bytes] ^= 0xFF;
    corrupted.push_back(it->first);
    // A count of 1 was the last read to corrupt, so the entry goes. erase returns the next entry,
    // hence the continue without ++it.
    if (it->second == 1) {
      it = corrupt_read_sectors.erase(it);
      continue;
    }
    // 0 means every read and is left as it is. Example: @3 corrupts reads with counts 3, 2 and 1,
    // and the entry is then erased.
    if (it->second > 1) --it->second;
    ++it;
  }
  return corrupted;
}

namespace {

// Decimal, or hexadecimal after "0x".
std::optional<std::uint64_t> parse_number(std::string_view text, std::uint64_t largest) {
  int base = 10;
  // The prefix is removed before the empty check, so a bare "0x" is rejected.
  if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
    base = 16;
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // The whole text must be digits. Signs, spaces and values past 64 bits fail in from_chars, and
  // values above largest fail here.
  if (error != std::errc() || end != text.data() + text.size() || value > largest) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  const auto value = parse_number(text, 0xFFFFFFFFull);
  if (!value) return std::nullopt;
  // parse_number already bounded the value to 32 bits, so the cast loses nothing.
  return static_cast<std::uint32_t>(*value);
}

// Splits "VALUE@N" into VALUE and N (N from 1; `occurrence` is left alone
// without '@'). False when N is not such a number.
bool split_occurrence(std::string_view& value, unsigned& occurrence) {
  const auto at = value.find('@');
  // Without '@' both arguments keep their values, so the caller's default applies: 1 for
  // RequestFault, 0 (every read) for sd-corrupt-read.
  if (at == std::string_view::npos) return true;
  const auto n = parse_u32(value.substr(at + 1));
  if (!n || *n == 0) return false;
  occurrence = *n;
  value = value.substr(0, at);
  return true;
}

std::string add_request_fault(FaultPlan& plan, std::string_view value) {
  RequestFault fault;
  // The text is cut from the right: '@N' first, then ':OP', then the code. Example: "0x2000:3@2"
  // gives occurrence 2, operation 3 and code 0x2000.
  if (!split_occurrence(value, fault.occurrence))
    return "the occurrence after '@' must be a number from 1";
  if (const auto colon = value.find(':'); colon != std::string_view::npos) {
    const auto op = parse_u32(value.substr(colon + 1));
    if (!op || *op > 0xFF) return "the NAND operation after ':' must be 0-255";
    fault.operation = *op;
    value = value.substr(0, colon);
  }
  const auto code = parse_u32(value);
  if (!code) return "the control code must be a number";
  fault.code = *code;
  // Entries are appended, so repeating a fault adds another entry rather than replacing one.
  plan.failing_requests.push_back(fault);
  return {};
}

std::string add_fail_request(FaultPlan& plan, std::string_view value) {
  const auto n = parse_u32(value);
  if (!n || *n == 0) return "a request number from 1";
  // A second fail-request replaces the first; 0 is rejected because requests count from 1.
  plan.fail_request_number = *n;
  return {};
}

std::string add_answer(FaultPlan& plan, std::string_view value) {
  if (value.size() != 8) return "the answer must have 8 characters";
  plan.cpu_answer = std::string(value);
  return {};
}

std::string add_disconnect(FaultPlan& plan, std::string_view value) {
  const auto n = parse_u32(value);
  if (!n) return "a number of requests";
  plan.disconnect_after_requests = *n;
  return {};
}

std::string add_crc(FaultPlan& plan, std::string_view value) {
  const auto n = parse_u32(value);
  if (!n || *n == 0) return "a program number from 1";
  // The set collapses a repeated program number into one entry.
  plan.crc_mismatch_on_programs.insert(*n);
  return {};
}

// The faults whose value is one 32-bit block or page number.
template <std::set<std::uint32_t> FaultPlan::*numbers>
std::string add_numbered(FaultPlan& plan, std::string_view value) {
  // The member-pointer template argument picks the set, so this one function serves program-fail,
  // erase-fail and corrupt-read.
  const auto n = parse_u32(value);
  if (!n) return "a number from 0 to 4294967295";
  (plan.*numbers).insert(*n);
  return {};
}

std::string add_sd_fail(FaultPlan& plan, std::string_view value) {
  const auto sector = parse_number(value, 0xFFFFFFFFull);
  // The set holds 64-bit sectors, but the option accepts only 32-bit numbers.
  if (!sector) return "a sector number from 0 to 4294967295";
  plan.sd.failing_sectors.insert(*sector);
  return {};
}

std::string add_sd_corrupt_read(FaultPlan& plan, std::string_view value) {
  // Starting at 0 means that a sector given without '@' is corrupted on every read.
  unsigned reads = 0;
  if (!split_occurrence(value, reads)) return "the number of reads after '@' is from 1";
  const auto sector = parse_number(value, 0xFFFFFFFFull);
  if (!sector) return "a sector number from 0 to 4294967295";
  // Assignment, so naming a sector again replaces its earlier read count.
  plan.sd.corrupt_read_sectors[*sector] = reads;
  return {};
}

template <std::set<std::pair<unsigned, std::uint32_t>> KavixFaults::*blocks>
std::string add_kavix_block(FaultPlan& plan, std::string_view value) {
  // Only the chip position's range is checked here. Whether the block exists is left to
  // check_kavix_blocks, once a KavixSpec names the chips.
  const auto item = parse_kavix_chip_block(value);
  if (!item) return "CHIP:BLOCK with a chip position 0-3, e.g. 0:12";
  (plan.kavix.*blocks).insert(*item);
  return {};
}

// The value is ignored; its table form is empty, so add_fault only ever passes an empty one.
std::string add_kavix_scan_stall(FaultPlan& plan, std::string_view) {
  plan.kavix.scan_stall = true;
  return {};
}

struct FaultKind {
  std::string_view name;
  std::string_view value;    // the value's form after '=', empty: the fault takes none
  std::string_view meaning;  // lines of the usage text
  std::string (*add)(FaultPlan&, std::string_view value);
};

// The order of the entries fixes the order of the usage text and of the list given for an unknown
// name.
constexpr std::array fault_kinds = {
    FaultKind{"fail", "CODE[:OP][@N]",
              "the N-th request with control code\nCODE (OP: only that NAND operation)\nis not accepted",
              add_request_fault},
    FaultKind{"fail-request", "N", "the N-th request is not accepted", add_fail_request},
    FaultKind{"answer", "TEXT", "GET_CPU_INFO answers TEXT (8 chars)", add_answer},
    FaultKind{"disconnect", "N", "the device goes away after N requests\n(its port's Linked drops to 0)",
              add_disconnect},
    FaultKind{"crc", "N", "the N-th program reports a CRC mismatch", add_crc},
    FaultKind{"program-fail", "B", "block B cannot be programmed", add_numbered<&FaultPlan::program_fail_blocks>},
    FaultKind{"erase-fail", "B", "block B cannot be erased", add_numbered<&FaultPlan::erase_fail_blocks>},
    FaultKind{"corrupt-read", "P", "page P reads back corrupted", add_numbered<&FaultPlan::corrupt_read_pages>},
    FaultKind{"sd-fail", "S", "SD writes that touch sector S fail\n(status 1; nothing is stored)", add_sd_fail},
    FaultKind{"sd-corrupt-read", "S[@N]",
              "SD sector S reads back with its\nfirst byte inverted (the card keeps\nthe right data): every read, or the\n"
              "first N reads",
              add_sd_corrupt_read},
    FaultKind{"kavix-erase-fail", "C:B",
              "the Kavix card's block B of chip\nC fails to erase (and is then\nmarked bad, a grown bad block)",
              add_kavix_block<&KavixFaults::erase_failures>},
    FaultKind{"kavix-program-fail", "C:B", "its block B of chip C fails\nto program",
              add_kavix_block<&KavixFaults::program_failures>},
    FaultKind{"kavix-scan-stall", "", "its bad block scan makes no\nprogress after the first range",
              add_kavix_scan_stall},
};

std::string form_of(const FaultKind& kind) {
  // Example: "fail=CODE[:OP][@N]", or just "kavix-scan-stall" for a fault that takes no value.
  return kind.value.empty() ? std::string(kind.name) : std::string(kind.name) + "=" + std::string(kind.value);
}

std::string fault_names() {
  std::string names;
  for (const FaultKind& kind : fault_kinds) {
    if (!names.empty()) names += ", ";
    names += form_of(kind);
  }
  return names;
}

}  // namespace

std::string add_fault(FaultPlan& plan, std::string_view text) {
  const auto equals = text.find('=');
  // Without '=', find gives npos and substr keeps the whole text as the name.
  const std::string_view name = text.substr(0, equals);
  for (const FaultKind& kind : fault_kinds) {
    if (kind.name != name) continue;
    // A value must be present exactly when the form names one. "kavix-scan-stall=1" and a bare
    // "fail" are rejected, while "fail=" passes and the adder then rejects its empty value.
    if (kind.value.empty() != (equals == std::string_view::npos))
      return "fault '" + std::string(text) + "': expected " + form_of(kind);
    const std::string problem =
        kind.add(plan, equals == std::string_view::npos ? std::string_view() : text.substr(equals + 1));
    // An empty problem is returned as it is, which signals success.
    return problem.empty() ? problem : "fault '" + std::string(text) + "': " + problem;
  }
  return "fault '" + std::string(text) + "': unknown fault (" + fault_names() + ")";
}

std::string fault_usage_text() {
  constexpr std::size_t entry_column = 24;
  constexpr std::size_t meaning_column = entry_column + 20;
  std::string text;
  for (const FaultKind& kind : fault_kinds) {
    // Forms start at column 24, and meanings at column 44 or two spaces after a longer form.
    // Example: "fail=CODE[:OP][@N]" (18 characters) ends exactly at 44, while
    // "sd-corrupt-read=S[@N]" pushes its first meaning line to column 47.
    std::string line = std::string(entry_column, ' ') + form_of(kind) + "  ";
    if (line.size() < meaning_column) line.resize(meaning_column, ' ');
    std::string_view meaning = kind.meaning;
    while (true) {
      // Each '\n'-separated piece of the meaning becomes one output line. Continuation lines
      // always start at column 44, and the last piece, with no newline after it, ends the loop.
      const auto end = meaning.find('\n');
      text += line + std::string(meaning.substr(0, end)) + "\n";
      if (end == std::string_view::npos) break;
      meaning.remove_prefix(end + 1);
      line = std::string(meaning_column, ' ');
    }
  }
  return text;
}

}  // namespace qvsim
