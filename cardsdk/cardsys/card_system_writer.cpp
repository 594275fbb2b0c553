/*
 * Writes a built card system through a page sink, one record at a time, with a trace line for each
 * write and progress reports between steps. write_card_system checks the page size and hands off
 * to RecordWriting, which holds references to the records, layout, sink, progress and trace for a
 * single run, and whose run fixes the order. Records go to the first block of their layout slot at
 * page 0, offset 0; only media key pieces choose a page and offset. send_closing_command stands
 * apart from the writing.
 */
#include "cardsdk/cardsys/card_system_writer.h"

#include <algorithm>
#include <cstdio>

#include "cardsdk/base/error.h"
#include "cardsdk/base/tracer.h"
#include "cardsdk/io/maker_protocol.h"

namespace plessa {
namespace {

constexpr std::size_t kKiB = 1024;
// Each media key piece is written from a 64 KiB buffer of 0xFF, so no piece may exceed it.
constexpr std::size_t kMkbBufferBytes = 64 * kKiB;
// From this index on, pieces are always written as 64 units, whatever their byte count.
constexpr unsigned kLargePieceFirst = 8;
constexpr std::uint32_t kLargePieceUnits = 64;
// Timeout for both the closing command's write and its read.
constexpr unsigned kTimeoutMs = 4000;

// Widens one byte at a time, so only ASCII text comes through unchanged.
std::wstring widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Whole pages of 0xFF-padded bytes.
std::vector<std::uint8_t> padded_to_pages(std::span<const std::uint8_t> bytes, std::uint32_t page_kib) {
  const std::size_t page = std::size_t{page_kib} * kKiB;
  // Rounds up to whole pages, with at least one page even for empty input. Example: 5000 bytes
  // with 4 KiB pages make 2 pages (8192 bytes), the last 3192 of them 0xFF.
  const std::size_t pages = std::max<std::size_t>(1, (bytes.size() + page - 1) / page);
  std::vector<std::uint8_t> out(pages * page, 0xFF);
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return out;
}

// One run of writing: the records, where they go and who hears of it.
class RecordWriting {
 public:
  RecordWriting(const CardSystemRecords& records, const CSystemBlock& layout, std::uint32_t page_kib,
                RecordPageSink& sink, CProgress& progress, const RecordTraceSink& trace)
      : records_(records), layout_(layout), page_kib_(page_kib), sink_(sink), progress_(progress), trace_(trace) {}

  void run() {
    // Only the first Sub System Root block is written.
    const CChipAndBlock& root = layout_.sub_system_root()[0];
    trace_line(" Write Sub System Root, Block = %s, Page = 0\r\n", root);
    write_record(root, records_.sub_system_root);
    progress_.report(5);
    write_luts();
    write_tables();
    write_protection();
    progress_.report(80);
    write_bank_code();
    progress_.report(90);
    progress_.report(95);
    const CChipAndBlock& entry = layout_.system_entry();
    trace_line(" Write System Entry, Block = %s\r\n", entry);
    // An empty System Entry page aborts the run after every other record has been written, so the
    // card is left without a System Entry.
    if (records_.system_entry_page.empty()) throw CError(L"Card system without a System Entry page.");
    sink_.write({entry, 0, 0, false}, records_.system_entry_page);
    progress_.report(100);
  }

 private:
  void emit(const char* line) {
    // An empty trace function drops the line.
    if (trace_) trace_(widen(line));
  }

  // Trace lines name the target as "%x-%04x" (CChipAndBlock::text); records
  // always go to page 0, offset 0.
  void trace_line(const char* format, const CChipAndBlock& block) {
    // snprintf cuts any line longer than 159 characters.
    char line[160];
    std::snprintf(line, sizeof line, format, block.text().c_str());
    emit(line);
  }

  void trace_indexed_line(const char* format, std::size_t index, const CChipAndBlock& block) {
    char line[160];
    std::snprintf(line, sizeof line, format, static_cast<int>(index), block.text().c_str());
    emit(line);
  }

  void write_record(const CChipAndBlock& block, const RecordSector& record) {
    if (block.is_none()) throw CError(L"Card system record without a block.");
    // Each record is turned into a page at the run's page size before it is written.
    sink_.write({block, 0, 0, false}, page_of_record(record, page_kib_));
  }

  void write_luts() {
    for (std::size_t j = 0; j < records_.lut_root_pages.size(); ++j) {
      // LUT Roots and LUTs take every other block of their lists (0, 2, 4, ...); at() throws when
      // a list is too short for the record count.
      const CChipAndBlock& block = layout_.lut_root().at(2 * j);
      trace_indexed_line(" Write LUT Root [%d], Block = %s, Page = 0, Offset = 0\r\n", j, block);
      write_record(block, records_.lut_root_pages[j]);
    }
    progress_.report(10);
    const std::size_t count = records_.luts.size();
    for (std::size_t k = 0; k < count; ++k) {
      const CChipAndBlock& block = layout_.lut_blocks().at(2 * k);
      trace_indexed_line(" Write LUT [%d], Block = %s, Page = 0\r\n", k, block);
      write_record(block, records_.luts[k]);
      // Progress runs from 10 to 60 over the LUTs. Example: 4 LUTs report 22, 35, 47 and 60.
      progress_.report(static_cast<int>(10 + 50 * (k + 1) / count));
    }
  }

  void write_tables() {
    for (std::size_t t = 0; t < records_.random_tables.size(); ++t) {
      // Only the first block of each Random Write Table's list is written.
      const CChipAndBlock& block = layout_.random_write_tables().at(t)[0];
      trace_indexed_line(" Write Random Write Table [%d], Block = %s, Page = 0\r\n", t, block);
      write_record(block, records_.random_tables[t]);
    }
    progress_.report(70);
    const CChipAndBlock& seq = layout_.seq_write_tables()[0];
    trace_line(" Write Seq Write Table, Block = %s, Page = 0\r\n", seq);
    write_record(seq, records_.seq_write_table);
    progress_.report(75);
  }

  void write_protection() {
    if (layout_.mmc()) {
      const CChipAndBlock& block = layout_.wp_info()[0];
      trace_line(" Write WP Info, Block = %s, Page = 0\r\n", block);
      // MMC layouts get one page of 0xFF as WP Info and skip any secure data.
      sink_.write({block, 0, 0, false}, std::vector<std::uint8_t>(std::size_t{page_kib_} * kKiB, 0xFF));
    } else if (records_.secure) {
      const CChipAndBlock& block = layout_.secure_system()[0];
      trace_line(" Write Secure System, Block = %s, Page = 0\r\n", block);
      sink_.write({block, 0, 0, false}, padded_to_pages(records_.secure->record, page_kib_));
      write_mkb(*records_.secure);
    }
  }

  void write_mkb(const SecureSystemData& secure) {
    // With no content protection area in the layout, the pieces are skipped even though the secure
    // record has already been written.
    if (layout_.content_protection().empty()) return;
    for (const MkbPieceWrite& piece : secure.pieces) {
      const std::uint32_t units = mkb_piece_units(piece);
      // Zero units means an empty piece below index 8, which is skipped.
      if (units == 0) continue;
      // Both the bytes and the written length must fit the buffer; pieces 8-15 always write the
      // full 64 KiB.
      if (piece.bytes.size() > kMkbBufferBytes || units * kKiB > kMkbBufferBytes)
        throw CError(L"Media key block piece larger than its buffer.");
      std::vector<std::uint8_t> buffer(kMkbBufferBytes, 0xFF);
      std::copy(piece.bytes.begin(), piece.bytes.end(), buffer.begin());
      // sector_index counts 1 KiB sectors, so dividing by the page size in KiB gives the page and
      // offset. Example: sector 13 with 4 KiB pages is page 3, offset 1.
      const unsigned page = piece.sector_index / page_kib_, offset = piece.sector_index % page_kib_;
      char line[160];
      std::snprintf(line, sizeof line, " Write MKB[%02u], Block = %s, Page = %u, Offset = %u\r\n", piece.index,
                    piece.block.text().c_str(), page, offset);
      emit(line);
      // Writes units KiB of the buffer, so a short piece carries 0xFF up to the end of its last
      // KiB.
      sink_.write({piece.block, page, offset, false}, std::span(buffer).first(units * kKiB));
    }
  }

  void write_bank_code() {
    // Remembers the block of the first copy-0 write; it points into the records, which outlive the
    // loop.
    const CChipAndBlock* first = nullptr;
    for (const BankCodeWrite& write : records_.bank_code) {
      // A second copy in the very block of the first holds the same banks already.
      if (write.copy == 1 && first && write.block == *first) continue;
      if (write.copy == 0 && !first) first = &write.block;
      trace_line(" Write Bank Code, Block = %s, Page = 0\r\n", write.block);
      // Only bank code passes its own extra flag to the sink; every other write passes false.
      sink_.write({write.block, 0, 0, write.extra_flag}, write.data);
    }
  }

  const CardSystemRecords& records_;
  const CSystemBlock& layout_;
  const std::uint32_t page_kib_;
  RecordPageSink& sink_;
  CProgress& progress_;
  const RecordTraceSink& trace_;
};

}  // namespace

std::uint32_t mkb_piece_units(const MkbPieceWrite& piece) noexcept {
  // Example: a 1500-byte piece below index 8 rounds up to 2 units.
  if (piece.index >= kLargePieceFirst) return kLargePieceUnits;
  return static_cast<std::uint32_t>((piece.bytes.size() + kKiB - 1) / kKiB);
}

void trace_to_tracer(const std::wstring& line) { CTracer::instance().trace_text(line); }

void write_card_system(const CardSystemRecords& records, const CSystemBlock& layout, std::uint32_t page_kib,
                       RecordPageSink& sink, CProgress& progress, const RecordTraceSink& trace) {
  // A zero page size is refused before anything is written, since the page padding and the media
  // key offsets divide by it.
  if (page_kib == 0) throw CError(L"Record page of no size.");
  RecordWriting(records, layout, page_kib, sink, progress, trace).run();
}

std::array<std::uint8_t, 512> send_closing_command(CProducerCmd& channel) {
  const CommandSector command = make_close_command();
  // The command goes to sector 0, then one 512-byte sector is read back into an answer that starts
  // zeroed.
  channel.WriteCommandSector(0, command.data(), kTimeoutMs);
  std::array<std::uint8_t, 512> answer{};
  channel.ReadSectors(0, 1, answer.data(), kTimeoutMs);
  return answer;
}

}  // namespace plessa
