#include "cardsdk/cardsys/card_system_writer.h"

#include <algorithm>
#include <cstdio>

#include "cardsdk/base/error.h"
#include "cardsdk/base/tracer.h"
#include "cardsdk/io/maker_protocol.h"

namespace plessa {
namespace {

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMkbBufferBytes = 64 * kKiB;
constexpr unsigned kLargePieceFirst = 8;
constexpr std::uint32_t kLargePieceUnits = 64;
constexpr unsigned kTimeoutMs = 4000;

std::wstring widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

thread_local const RecordTraceSink* current_trace = nullptr;

void emit(const std::wstring& line) {
  if (current_trace && *current_trace) (*current_trace)(line);
}

// Trace lines name the target as "%x-%04x" (CChipAndBlock::text); records
// always go to page 0, offset 0.
void trace_line(const char* format, const CChipAndBlock& block) {
  char line[160];
  std::snprintf(line, sizeof line, format, block.text().c_str());
  emit(widen(line));
}

void trace_indexed_line(const char* format, std::size_t index, const CChipAndBlock& block) {
  char line[160];
  std::snprintf(line, sizeof line, format, static_cast<int>(index), block.text().c_str());
  emit(widen(line));
}

void write_page(RecordPageSink& sink, const CChipAndBlock& block, const RecordSector& record, std::uint32_t page_kib) {
  if (block.is_none()) throw CError(L"Card system record without a block.");
  const auto page = page_of_record(record, page_kib);
  sink.write({block, 0, 0, false}, page);
}

// Whole pages of 0xFF-padded bytes.
std::vector<std::uint8_t> padded_to_pages(std::span<const std::uint8_t> bytes, std::uint32_t page_kib) {
  const std::size_t page = std::size_t{page_kib} * kKiB;
  const std::size_t pages = std::max<std::size_t>(1, (bytes.size() + page - 1) / page);
  std::vector<std::uint8_t> out(pages * page, 0xFF);
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return out;
}

void write_luts(const CardSystemRecords& records, const CSystemBlock& layout, std::uint32_t page_kib,
                RecordPageSink& sink, CProgress& progress) {
  for (std::size_t j = 0; j < records.lut_root_pages.size(); ++j) {
    const CChipAndBlock& block = layout.lut_root().at(2 * j);
    trace_indexed_line(" Write LUT Root [%d], Block = %s, Page = 0, Offset = 0\r\n", j, block);
    write_page(sink, block, records.lut_root_pages[j], page_kib);
  }
  progress.report(10);
  const std::size_t count = records.luts.size();
  for (std::size_t k = 0; k < count; ++k) {
    const CChipAndBlock& block = layout.lut_blocks().at(2 * k);
    trace_indexed_line(" Write LUT [%d], Block = %s, Page = 0\r\n", k, block);
    write_page(sink, block, records.luts[k], page_kib);
    progress.report(static_cast<int>(10 + 50 * (k + 1) / count));
  }
}

void write_tables(const CardSystemRecords& records, const CSystemBlock& layout, std::uint32_t page_kib,
                  RecordPageSink& sink, CProgress& progress) {
  for (std::size_t t = 0; t < records.random_tables.size(); ++t) {
    const CChipAndBlock& block = layout.random_write_tables().at(t)[0];
    trace_indexed_line(" Write Random Write Table [%d], Block = %s, Page = 0\r\n", t, block);
    write_page(sink, block, records.random_tables[t], page_kib);
  }
  progress.report(70);
  const CChipAndBlock& seq = layout.seq_write_tables()[0];
  trace_line(" Write Seq Write Table, Block = %s, Page = 0\r\n", seq);
  write_page(sink, seq, records.seq_write_table, page_kib);
  progress.report(75);
}

void write_mkb(const SecureSystemData& secure, const CSystemBlock& layout, std::uint32_t page_kib,
               RecordPageSink& sink) {
  if (layout.content_protection().empty()) return;
  for (const MkbPieceWrite& piece : secure.pieces) {
    const std::uint32_t units = mkb_piece_units(piece);
    if (units == 0) continue;
    if (piece.bytes.size() > kMkbBufferBytes || units * kKiB > kMkbBufferBytes)
      throw CError(L"Media key block piece larger than its buffer.");
    std::vector<std::uint8_t> buffer(kMkbBufferBytes, 0xFF);
    std::copy(piece.bytes.begin(), piece.bytes.end(), buffer.begin());
    const unsigned page = piece.sector_index / page_kib, offset = piece.sector_index % page_kib;
    char line[160];
    std::snprintf(line, sizeof line, " Write MKB[%02u], Block = %s, Page = %u, Offset = %u\r\n", piece.index,
                  piece.block.text().c_str(), page, offset);
    emit(widen(line));
    sink.write({piece.block, page, offset, false}, std::span(buffer).first(units * kKiB));
  }
}

void write_protection(const CardSystemRecords& records, const CSystemBlock& layout, std::uint32_t page_kib,
                      RecordPageSink& sink) {
  if (layout.mmc()) {
    const CChipAndBlock& block = layout.wp_info()[0];
    trace_line(" Write WP Info, Block = %s, Page = 0\r\n", block);
    sink.write({block, 0, 0, false}, std::vector<std::uint8_t>(std::size_t{page_kib} * kKiB, 0xFF));
  } else if (records.secure) {
    const CChipAndBlock& block = layout.secure_system()[0];
    trace_line(" Write Secure System, Block = %s, Page = 0\r\n", block);
    sink.write({block, 0, 0, false}, padded_to_pages(records.secure->record, page_kib));
    write_mkb(*records.secure, layout, page_kib, sink);
  }
}

void write_bank_code(const CardSystemRecords& records, RecordPageSink& sink) {
  const CChipAndBlock* first = nullptr;
  for (const BankCodeWrite& write : records.bank_code) {
    // A second copy in the very block of the first holds the same banks already.
    if (write.copy == 1 && first && write.block == *first) continue;
    if (write.copy == 0 && !first) first = &write.block;
    trace_line(" Write Bank Code, Block = %s, Page = 0\r\n", write.block);
    sink.write({write.block, 0, 0, write.extra_flag}, write.data);
  }
}

}  // namespace

std::uint32_t mkb_piece_units(const MkbPieceWrite& piece) noexcept {
  if (piece.index >= kLargePieceFirst) return kLargePieceUnits;
  return static_cast<std::uint32_t>((piece.bytes.size() + kKiB - 1) / kKiB);
}

void trace_to_tracer(const std::wstring& line) { CTracer::instance().trace_text(line); }

void write_card_system(const CardSystemRecords& records, const CSystemBlock& layout, std::uint32_t page_kib,
                       RecordPageSink& sink, CProgress& progress, const RecordTraceSink& trace) {
  struct TraceScope {
    explicit TraceScope(const RecordTraceSink& sink) : previous(current_trace) { current_trace = &sink; }
    ~TraceScope() { current_trace = previous; }
    const RecordTraceSink* previous;
  } scope(trace);
  const CChipAndBlock& root = layout.sub_system_root()[0];
  trace_line(" Write Sub System Root, Block = %s, Page = 0\r\n", root);
  write_page(sink, root, records.sub_system_root, page_kib);
  progress.report(5);
  write_luts(records, layout, page_kib, sink, progress);
  write_tables(records, layout, page_kib, sink, progress);
  write_protection(records, layout, page_kib, sink);
  progress.report(80);
  write_bank_code(records, sink);
  progress.report(90);
  progress.report(95);
  const CChipAndBlock& entry = layout.system_entry();
  trace_line(" Write System Entry, Block = %s\r\n", entry);
  if (records.system_entry_page.empty()) throw CError(L"Card system without a System Entry page.");
  sink.write({entry, 0, 0, false}, records.system_entry_page);
  progress.report(100);
}

std::array<std::uint8_t, 512> send_closing_command(CProducerCmd& channel) {
  const CommandSector command = make_close_command();
  channel.WriteCommandSector(0, command.data(), kTimeoutMs);
  std::array<std::uint8_t, 512> answer{};
  channel.ReadSectors(0, 1, answer.data(), kTimeoutMs);
  return answer;
}

}  // namespace plessa
