/*
 * Sends the hand-off record to stage two and fills it for the configuration steps after boot.
 * configure_flash and configure_flash_2k share configure_geometry and differ only in the page size
 * field they write. Both then send the record with a mandatory check. configure_defaults is the
 * CPU type 0 path and sends the defaults unchecked. Every path that sends uses send_handoff, which
 * encodes, writes, applies and confirms the record.
 */
#include "tool/device/configure.h"

#include "platform/device_link.h"
#include "tool/device/requests.h"
#include "wire/handoff_record.h"
#include "wire/requests.h"

namespace tarnbeck {

namespace {

bool check_wanted(const DeviceContext& context, HandoffCheck check) {
  switch (check) {
    case HandoffCheck::always:
      return true;
    case HandoffCheck::unless_cpu_type_0:
      return context.cpu_type != 0;
    case HandoffCheck::never:
      return false;
  }
  // Reached only by a value outside the listed enumerators, which is then validated.
  return true;
}

// Copies the geometry the flash database gave into the record; false when
// the page size is unknown (the pages per block could not be computed).
bool put_measured_geometry(DeviceContext& context, std::uint32_t page_size_field) {
  if (context.page_size == 0) return false;
  wire::HandOffConfig& record = context.handoff;
  record.nand_row_cycles = context.row_cycles;
  record.nand_page_size = page_size_field;
  // For example, block_size 262144 and page_size 2048 give 128 pages per block; the zero check
  // above guards this division. Integer division drops any remainder.
  record.nand_pages_per_block = context.block_size / context.page_size;
  record.nand_oob_size = context.oob_size;
  return true;
}

bool configure_geometry(DeviceContext& context, std::uint32_t selected_cpu_type,
                        const DescriptionReader& read_descriptions, std::uint32_t page_size_field) {
  // A nonzero selected type uses the measured geometry. Type 0 replaces the record with the
  // defaults, and an empty reader leaves those defaults as they are.
  if (selected_cpu_type != 0) {
    if (!put_measured_geometry(context, page_size_field)) return false;
  } else {
    handoff_defaults(context.handoff);
    if (read_descriptions) read_descriptions(context);
  }
  // Reached only when the record was filled, so a missing page size fails without sending
  // anything.
  return send_handoff(context, HandoffCheck::always) == 1;
}

}  // namespace

int send_handoff(const DeviceContext& context, HandoffCheck check) {
  // A refused check returns 0 before any byte is written.
  if (check_wanted(context, check) && validate_handoff(context.handoff) != 1) {
    device_message(context, "check cfg failed!");
    return 0;
  }
  const wire::HandOffBytes bytes = wire::encode_handoff(context.handoff);
  std::uint32_t ignored;
  // Each step runs only if the one before it succeeded. The status value is ignored; only the
  // success of the read counts.
  const bool sent = platform::device_write(context.handle, bytes.data(), bytes.size()) &&
                    configuration(context.handle, wire::kApplyHandOff) == 1 && read_status(context, ignored);
  return sent ? 1 : 0;
}

int configure_flash(DeviceContext& context, std::uint32_t selected_cpu_type,
                    const DescriptionReader& read_descriptions) {
  if (configure_geometry(context, selected_cpu_type, read_descriptions, context.page_size)) return 1;
  device_message(context, "Flash original Configure fail!");
  return 0;
}

int configure_flash_2k(DeviceContext& context, std::uint32_t selected_cpu_type,
                       const DescriptionReader& read_descriptions) {
  // Only the field is forced to 2048; pages per block are still computed from the measured
  // page_size.
  if (configure_geometry(context, selected_cpu_type, read_descriptions, 2048)) return 1;
  device_message(context, "API_Init 2K Configure fail!");
  return 0;
}

int configure_defaults(DeviceContext& context) {
  if (context.cpu_type == 0) {
    handoff_defaults(context.handoff);
    // A failed send becomes -1 here, unlike the 0 the other configuration steps return.
    return send_handoff(context, HandoffCheck::never) == 1 ? 1 : -1;
  }
  // CPU types 1 to 5 keep the record as it is and send nothing.
  if (context.cpu_type <= 5) return 1;
  device_message(context, "cpu id version error!");
  return -1;
}

}  // namespace tarnbeck
