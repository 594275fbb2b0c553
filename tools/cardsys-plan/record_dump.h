#pragma once
// The records of a planned card as files: every page write the card system
// step would make, in its order, each in its own file named after its role,
// and records.json listing them with their targets.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cardsdk/cardsys/record_page_writer.h"
#include "tools/cardsys-plan/plan.h"

namespace cardsys_plan {

struct RecordFile {
  std::string name;              // "lut_root_0.bin"
  std::string role;              // "LUT Root"
  std::optional<unsigned> index;  // of the role's records
  plessa::PageWriteTarget target;
  std::vector<std::uint8_t> bytes;
};

// Builds every record (CError for what the builder refuses: a missing or
// short firmware file, content protection, ...). A description whose
// "page_map" says other than its pages is std::invalid_argument: the
// records carry the flag of the pages.
std::vector<RecordFile> planned_records(const PlannedCard& planned);

// Writes the files and records.json into `directory`, created when missing;
// one that cannot be made or written is std::invalid_argument.
void write_record_files(const std::vector<RecordFile>& records, std::uint32_t page_bytes,
                        const std::filesystem::path& directory);

extern const char* const kRecordFilesHelp;

}  // namespace cardsys_plan
