/*
 * Builds every record of a card system in memory from its inputs, and throws before anything is
 * written when the layout or the registers are missing.
 */
#include "cardsdk/cardsys/card_system_records.h"

#include "cardsdk/base/error.h"
#include "cardsdk/cardsys/lut_records.h"
#include "cardsdk/cardsys/record_zone.h"
#include "cardsdk/cardsys/sub_system_root_record.h"

namespace plessa {

CardSystemRecords build_card_system_records(const CardSystemRecordInputs& in) {
  if (!in.layout || !in.registers) throw CError(L"Card system records without a layout or registers.");
  const CSystemBlock& layout = *in.layout;
  CardSystemRecords records;
  records.sub_system_root =
      build_sub_system_root(*in.registers, layout, record_zones(layout.budget().zones), in.block_kib);
  // The LUT block count decides how many LUT Root pages there are; each page is built from the
  // whole LUT block list.
  for (std::size_t j = 0; j < lut_root_page_count(layout.lut_blocks().size()); ++j)
    records.lut_root_pages.push_back(build_lut_root_page(layout.lut_blocks(), j));
  for (std::size_t k = 0; k < layout.lut_count(); ++k)
    records.luts.push_back(build_lut_page(layout.logical_to_physical(), k));
  // One Random Write Table for each table in the budget, built with the plane count.
  for (std::size_t t = 0; t < layout.budget().random_tables; ++t)
    records.random_tables.push_back(build_random_write_table(layout, t, in.planes));
  records.seq_write_table = build_seq_write_table(layout, in.seq_flash);
  // Secure data is kept only for SD layouts; an MMC layout drops it even when it is given.
  if (!layout.mmc()) records.secure = in.secure;
  records.bank_code = plan_bank_code_writes(in.firmware, in.bank_shape, layout.bank_code());
  // The System Entry fields become a record, then a page together with the register images at the
  // page size.
  records.system_entry_page = build_system_entry_page(build_system_entry(in.entry), in.images, in.page_kib);
  return records;
}

}  // namespace plessa
