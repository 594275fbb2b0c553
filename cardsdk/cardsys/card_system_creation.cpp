#include "cardsdk/cardsys/card_system_creation.h"

#include <optional>
#include <vector>

#include "cardsdk/base/error.h"
#include "cardsdk/cardsys/card_system_records.h"

namespace plessa {

// Creates a card system end to end. It describes the flash, plans the card, builds its records,
// and writes them page by page. They go to the given sink or, when none is given, to the card
// through the open channel.
void create_card_system(const CardSystemSource& source, CProgress& progress, const CardSystemWriting& writing) {
  if (source.flash == nullptr) throw CError(L"Invalid card system source.");
  const CardFlashDescription description = describe_flash(*source.flash);
  const CCardSystem card(card_system_context(source, description));
  std::vector<std::uint8_t> firmware;
  const CardSystemRecordInputs inputs = card_system_record_inputs(source, description, card, firmware);
  const CardSystemRecords records = build_card_system_records(inputs);

  // Declared at function scope so the writer and card sink outlive the write that uses the sink
  // pointer.
  std::optional<CRecordPageWriter> writer;
  std::optional<CRecordPageSink> card_sink;
  RecordPageSink* sink = writing.sink;
  if (sink == nullptr) {
    if (source.channel == nullptr) throw CError(L"[Error] : The device is not open.");
    writer.emplace(*source.channel, page_write_flash(source, description));
    sink = &card_sink.emplace(*writer);
  }
  write_card_system(records, card.system_block(), inputs.page_kib, *sink, progress, writing.trace);
}

}  // namespace plessa
