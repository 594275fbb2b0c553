#pragma once
// Media operations of stage two built on the requests: flash ID, erase, bad
// block marking, format, SD initialise and read, page read, device clock.
// Each takes the device context; the chip field comes from the first
// selected entry of its chip list unless stated otherwise. A sequence stops
// at the first request the driver refuses, so a refused address is never
// followed by an erase or a read at whatever address the device still holds.

#include <cstdint>

#include "platform/clock.h"
#include "tool/device/device_context.h"
#include "wire/nand_word.h"

namespace tarnbeck {

// Largest block index or block count an erase accepts.
inline constexpr std::uint32_t kMaxEraseArgument = 10'000'000;
// Largest start page or byte length read_pages accepts.
inline constexpr std::uint32_t kMaxReadPagesArgument = 0x3FFFFC18;

// wire::NAND_OP_READ_ID on the first selected chip. CPU types 1-4 answer 8 ID
// bytes, the 6210 (type 0) answers in two halves (4 bytes, then 4 more after
// operation 8). 1 with both IDs; 1 and the outputs untouched when no chip is
// selected; 0 with a message for null outputs or an unsupported CPU type; 0
// when the device failed a request or a read.
int read_flash_id(const DeviceContext& context, std::uint16_t* flash_id, std::uint32_t* extended_id);

// Erases block_count blocks from first_block on every selected chip (each
// nonzero entry, not only the first). -1 without sending anything when either
// number exceeds 10,000,000, -1 when the device failed a request, else 1.
int erase_range(const DeviceContext& context, std::uint32_t first_block, std::uint32_t block_count);
// Whole chip: from block 0, total_blocks blocks.
int erase_chip(const DeviceContext& context);

// wire::NAND_OP_MARK_BAD on the given block (chip field 0). 1 or -1.
int mark_bad_block(const DeviceContext& context, std::uint32_t block);

// wire::NAND_OP_FORMAT: operation 9 with chip field 0 on the 6210, operation 8 on
// the selected chip for CPU types 1-4; nothing is sent when no chip is
// selected (1). Other CPU types: "cpu id version error!" and -1.
int format_media(const DeviceContext& context);

// wire::NAND_OP_SD_INIT with the parameter in the mode field (above 7 sent as 7).
// 0 when sent, 1 when no chip is selected or the device refused it.
int sd_init(const DeviceContext& context, std::uint32_t parameter);

// Reads `length` bytes from sector `first_sector` into the transfer buffer
// (no status record follows an SD read). 1 when read or when no chip is
// selected; -1 when length exceeds the transfer buffer or the device failed.
int read_sectors(const DeviceContext& context, std::uint32_t first_sector, std::uint32_t length);
// read_sectors of context.start and context.length.
int sd_read(const DeviceContext& context);

// Reads at least `length` bytes from page `first_page` (page data only) into
// the transfer buffer, i.e. length / page_size + 1 whole pages. -1 when the
// page or the length exceeds 0x3FFFFC18, when the pages exceed the transfer
// buffer, when the page size is unknown, or when the device failed; 1
// otherwise (also without sending anything when no chip is selected).
int read_page_span(const DeviceContext& context, std::uint32_t first_page, std::uint32_t length);
// read_page_span of context.start and context.length.
int read_pages(const DeviceContext& context);

// wire::NAND_OP_SET_CLOCK with the local time in seconds since 1970-01-01 00:00.
int set_device_clock(const DeviceContext& context, const platform::LocalTime& now);

}  // namespace tarnbeck
