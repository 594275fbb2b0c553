#pragma once
// Writes a built card system onto the flash in the order the controller
// relies on: Sub System Root, LUT Roots, LUTs, Random and Seq Write Tables,
// Secure System and media key pieces (SD) or WP Info (MMC), the code banks
// and last the System Entry, so that a card whose writing stopped half-way
// has no System Entry and does not boot a half-written system. Each write
// leaves a trace line; progress goes 5, 10, 10-60, 70, 75, 80, 90, 95, 100.

#include <cstdint>
#include <functional>
#include <string>
#include <optional>
#include <vector>

#include "cardsdk/base/progress.h"
#include "cardsdk/cardsys/bank_code.h"
#include "cardsdk/cardsys/record_bytes.h"
#include "cardsdk/cardsys/record_page_writer.h"
#include "cardsdk/cardsys/system_block.h"
#include "cardsdk/io/producer_cmd.h"

namespace plessa {

// One piece of the media key block, placed where the secure-system data says.
struct MkbPieceWrite {
  unsigned index = 0;  // 0-15
  CChipAndBlock block;
  std::uint32_t sector_index = 0;  // 1 KiB sectors into the block
  std::vector<std::uint8_t> bytes;
};

// Content protection as opaque bytes: the secure-system record and the pieces.
struct SecureSystemData {
  std::vector<std::uint8_t> record;
  std::vector<MkbPieceWrite> pieces;
};

struct CardSystemRecords {
  RecordSector sub_system_root{};
  std::vector<RecordSector> lut_root_pages;
  std::vector<RecordSector> luts;
  std::vector<RecordSector> random_tables;
  RecordSector seq_write_table{};
  std::optional<SecureSystemData> secure;  // SD cards with content protection
  std::vector<BankCodeWrite> bank_code;
  std::vector<std::uint8_t> system_entry_page;
};

// Where the writes go; the page writer is the one on the card.
class RecordPageSink {
 public:
  virtual ~RecordPageSink() = default;
  virtual void write(const PageWriteTarget& target, std::span<const std::uint8_t> data) = 0;
};

class CRecordPageSink final : public RecordPageSink {
 public:
  explicit CRecordPageSink(CRecordPageWriter& writer) : writer_(writer) {}
  void write(const PageWriteTarget& target, std::span<const std::uint8_t> data) override {
    writer_.write(target, data);
  }

 private:
  CRecordPageWriter& writer_;
};

// Units of a media key piece: its size in KiB for pieces 0-7, 64 for 8-15.
std::uint32_t mkb_piece_units(const MkbPieceWrite& piece) noexcept;

// Where the trace lines go; by default the SDK's tracer.
using RecordTraceSink = std::function<void(const std::wstring&)>;
void trace_to_tracer(const std::wstring& line);

void write_card_system(const CardSystemRecords& records, const CSystemBlock& layout, std::uint32_t page_kib,
                       RecordPageSink& sink, CProgress& progress, const RecordTraceSink& trace = trace_to_tracer);

// The closing command (0x65, the rest zero) at sector 0 and its answer read back.
std::array<std::uint8_t, 512> send_closing_command(CProducerCmd& channel);

}  // namespace plessa
