#pragma once
// Inside device memory: the host's way to make a block that another process
// can map (posix/ and win32/ each have one).

#include <cstddef>
#include <cstdint>

namespace platform::detail {

struct SharedMapping {
  std::uint8_t* data = nullptr;  // null: the host cannot share memory
  int fd = -1;
};

// `size` bytes (at least 1), zero-filled, shareable by their descriptor.
SharedMapping map_shared_block(std::size_t size);
void unmap_shared_block(const SharedMapping& mapping, std::size_t size);

}  // namespace platform::detail
