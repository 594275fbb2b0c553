// Stage two's operations on the media: NAND flash and SD/MMC card.

#include "sim/soc_device.h"
#include "sim/requests.h"

namespace qvsim {

bool SocDevice::nand_ops(Request& r) {
  r.record.operation = r.argument & 0xFFu;
  input_.clear();
  r.record.note = "no media";
  return false;
}

}  // namespace qvsim
