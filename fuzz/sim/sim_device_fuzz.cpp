// Drives a simulated device with whatever a host might send: any request
// code and argument, bulk writes of any content and length, reads of any
// size, SCSI commands to a card reader. The device must answer or refuse,
// never crash or read outside its buffers.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "sim/card_reader.h"
#include "sim/nand_flash.h"
#include "sim/sd_card.h"
#include "sim/soc_device.h"
#include "wire/requests.h"

namespace {

struct Input {
  const std::uint8_t* data;
  std::size_t size;
  std::uint8_t byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  std::uint32_t word() { return byte() | byte() << 8 | byte() << 16 | static_cast<std::uint32_t>(byte()) << 24; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in{data, size};
  const auto chip = static_cast<qvsim::Chip>(in.byte() % qvsim::all_chips.size());
  qvsim::SocDevice device(chip, "fuzz");
  device.attach_nand(std::make_shared<qvsim::NandFlash>(
      qvsim::NandPart{"tiny", {0xEC, 0xDA, 0x10, 0x95, 0x44}, 512, 16, 8, 8, 2}, 2, std::set<std::uint32_t>{3}));
  auto card = std::make_shared<qvsim::SdCard>(64);
  device.attach_card(card);
  qvsim::CardReader reader(card, 64);
  if (in.byte() & 1) device.start_in_stage_two();
  std::vector<std::uint8_t> buffer(1 << 16);
  while (in.size > 0) {
    switch (in.byte() % 5) {
      case 0: {  // a control request, code among the driver's or anything
        std::uint8_t request[512] = {}, answer[512];
        const std::uint8_t pick = in.byte();
        const std::uint32_t code = pick < 240 ? wire::request_code(pick % 12) : in.word();
        const std::uint32_t argument = in.word();
        std::memcpy(request, &argument, 4);
        device.control(code, request, answer);
        break;
      }
      case 1: {  // a bulk write of the next bytes
        const std::size_t n = std::min<std::size_t>(in.byte() * 16u + in.byte(), in.size);
        device.write(in.data, n);
        in.data += n;
        in.size -= n;
        break;
      }
      case 2: {  // a record built from the input, so geometry fields vary
        std::uint8_t record[92] = {};
        for (auto& b : record) b = in.byte();
        device.write(record, sizeof record);
        break;
      }
      case 3: {  // a read of any size up to the buffer
        const std::size_t n = (in.byte() << 8 | in.byte()) % buffer.size();
        device.read(buffer.data(), n);
        break;
      }
      case 4: {  // a SCSI command
        std::uint8_t cdb[16];
        for (auto& b : cdb) b = in.byte();
        const std::size_t cdb_length = 6 + in.byte() % 11;
        const std::size_t n = (in.byte() << 8 | in.byte()) % buffer.size();
        std::uint8_t status;
        reader.scsi(cdb, cdb_length, buffer.data(), n, in.byte() & 1, &status);
        break;
      }
    }
  }
  return 0;
}
