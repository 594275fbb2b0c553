/*
 * Turns a planned card into the records the card system step would write, capturing each page
 * write instead of sending it to a device. planned_records builds the record inputs and records,
 * then runs write_card_system with a RecordCollector as the page sink and a trace callback. Each
 * trace line names the role of the next page write, and the collector pairs them.
 * write_record_files then saves each captured page under a name taken from its role, and lists
 * them all in records.json.
 */
#include "tools/cardsys-plan/record_dump.h"

#include <cctype>
#include <fstream>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "cardsdk/base/progress.h"
#include "cardsdk/cardsys/card_system_inputs.h"
#include "cardsdk/cardsys/card_system_records.h"
#include "cardsdk/cardsys/card_system_writer.h"

namespace cardsys_plan {
namespace {

namespace fs = std::filesystem;

constexpr const char* kIndexFile = "records.json";
constexpr const char* kBankCode = "Bank Code";

struct RoleName {
  std::string role;
  std::optional<unsigned> index;
};

// " Write LUT Root [3], Block = 0-0004, Page = 0, Offset = 0": the role and
// its index from the line the writer traces ahead of each write.
RoleName role_of_trace_line(const std::wstring& line) {
  // Each wide character is narrowed one by one, so this holds only for ASCII lines.
  const std::string text(line.begin(), line.end());  // the writer's lines are ASCII
  const std::string lead = " Write ";
  const std::size_t end = text.find(", Block = ");
  if (text.rfind(lead, 0) != 0 || end == std::string::npos) throw std::runtime_error("unexpected record trace: " + text);
  RoleName name{text.substr(lead.size(), end - lead.size()), std::nullopt};
  const std::size_t open = name.role.rfind('[');
  if (!name.role.empty() && name.role.back() == ']' && open != std::string::npos) {
    name.index = static_cast<unsigned>(std::stoul(name.role.substr(open + 1)));
    name.role.erase(open);
    while (!name.role.empty() && name.role.back() == ' ') name.role.pop_back();
  }
  return name;
}

// "LUT Root", 3 -> "lut_root_3.bin".
std::string file_name(const RoleName& name) {
  std::string file;
  // Lowercases the role and turns spaces into underscores, leaving other characters as they are:
  // "Random Write Table", 2 gives "random_write_table_2.bin".
  for (char c : name.role) file.push_back(c == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (name.index) {
    file += '_';
    file += std::to_string(*name.index);
  }
  return file + ".bin";
}

// Keeps each page write under the role its trace line named.
class RecordCollector final : public plessa::RecordPageSink {
 public:
  void trace(const std::wstring& line) {
    RoleName name = role_of_trace_line(line);
    // The Bank Code writes carry no index of their own: number them.
    if (name.role == kBankCode) name.index = bank_codes_++;
    // A second trace before a write replaces the first.
    pending_ = std::move(name);
  }
  void write(const plessa::PageWriteTarget& target, std::span<const std::uint8_t> data) override {
    // Each write must follow its own trace line; the reset below makes one trace cover exactly one
    // write.
    if (!pending_) throw std::runtime_error("a record write without its trace line");
    files_.push_back({file_name(*pending_), pending_->role, pending_->index, target, {data.begin(), data.end()}});
    pending_.reset();
  }
  // Callable only on an rvalue, so the files are moved out and not copied.
  std::vector<RecordFile> take() && { return std::move(files_); }

 private:
  std::optional<RoleName> pending_;
  unsigned bank_codes_ = 0;
  std::vector<RecordFile> files_;
};

void write_file(const fs::path& path, const char* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // Failure is checked after close, so a failed open, write or flush all throw the same error.
  out.write(data, static_cast<std::streamsize>(size));
  out.close();
  if (!out) throw std::invalid_argument("--dump-records: cannot write " + path.string());
}

std::string index_text(const std::vector<RecordFile>& records, std::uint32_t page_bytes) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const RecordFile& record : records) {
    nlohmann::ordered_json entry;
    entry["file"] = record.name;
    entry["role"] = record.role;
    // The index appears only for roles that have one.
    if (record.index) entry["index"] = *record.index;
    entry["block"] = record.target.block.text();
    entry["page"] = record.target.page;
    entry["offset_kib"] = record.target.offset;
    entry["pages_to_test"] = record.target.extra_flag;
    entry["bytes"] = record.bytes.size();
    list.push_back(std::move(entry));
  }
  nlohmann::ordered_json index;
  index["page_bytes"] = page_bytes;
  index["records"] = std::move(list);
  // Two-space indentation, with a final newline.
  return index.dump(2) + "\n";
}

}  // namespace

const char* const kRecordFilesHelp =
    "--dump-records DIR writes every page write of the card system step, in its\n"
    "order, one file each, and records.json listing them (file, role, index,\n"
    "target \"block\" (\"chip-block\"), \"page\", \"offset_kib\", whether it goes over the\n"
    "pages to test only, and its bytes):\n"
    "  sub_system_root.bin, lut_root_<n>.bin, lut_<n>.bin, random_write_table_<n>.bin,\n"
    "  seq_write_table.bin, wp_info.bin (MMC), bank_code_<n>.bin (in writing order),\n"
    "  system_entry.bin (written last)\n"
    "Each record is one page (0xFF-padded), the System Entry page its 7 KiB in whole\n"
    "pages; the Bank Code files are whole 1 KiB units.\n"
    "The Bank Code comes from <config root>/CardFw/Normal/<controller>/P<variant>/SD20MM41.bin.\n";

std::vector<RecordFile> planned_records(const PlannedCard& planned) {
  const plessa::CardSystemSource& source = planned.source();
  const FlashPlanInput& flash = planned.request().flash;
  // The records take the flag from the block map's pages. A description stating another flag would
  // make the records disagree with the printed plan, so it is refused here.
  if (flash.page_map != plessa::page_map_flag_of(*source.block_map, flash.flash.present_chips))
    throw std::invalid_argument("the records take \"page_map\" from \"pages\": true only when pages are left out");
  std::vector<std::uint8_t> firmware;
  const plessa::CardSystemRecordInputs inputs =
      plessa::card_system_record_inputs(source, flash.flash, planned.card(), firmware);
  const plessa::CardSystemRecords records = plessa::build_card_system_records(inputs);
  RecordCollector collector;
  plessa::CProgress progress;
  // The trace callback forwards each line to the collector, so the role is pending before its page
  // arrives at write().
  plessa::write_card_system(records, planned.card().system_block(), inputs.page_kib, collector, progress,
                            [&collector](const std::wstring& line) { collector.trace(line); });
  // The files come out in the writer's order, which is the order of the pages on the card.
  return std::move(collector).take();
}

void write_record_files(const std::vector<RecordFile>& records, std::uint32_t page_bytes, const fs::path& directory) {
  std::error_code error;
  // The error code only adds to the message; an existing directory is accepted, because only
  // is_directory decides.
  fs::create_directories(directory, error);
  if (!fs::is_directory(directory))
    throw std::invalid_argument("--dump-records: cannot make the directory " + directory.string() +
                                (error ? ": " + error.message() : ""));
  // Record files are written first and records.json last; existing files of the same names are
  // truncated.
  for (const RecordFile& record : records)
    write_file(directory / record.name, reinterpret_cast<const char*>(record.bytes.data()), record.bytes.size());
  const std::string index = index_text(records, page_bytes);
  write_file(directory / kIndexFile, index.data(), index.size());
}

}  // namespace cardsys_plan
