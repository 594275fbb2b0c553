// Device memory on Windows: the driver moves bulk data from the caller's
// buffers itself, and the test transport (TCP) passes no descriptors, so
// blocks are ordinary memory there.

#include "platform/device_memory_host.h"

namespace platform::detail {

SharedMapping map_shared_block(std::size_t) { return {}; }

void unmap_shared_block(const SharedMapping&, std::size_t) {}

bool fill_shared_block(const SharedMapping&, std::size_t, std::FILE*) { return false; }

}  // namespace platform::detail
