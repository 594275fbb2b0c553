#pragma once
// Inside device memory: the host's way to make a block that another process
// can map (posix/ and win32/ each have one).

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace platform::detail {

struct SharedMapping {
  std::uint8_t* data = nullptr;  // null: the host cannot share memory
  int fd = -1;
};

// `size` bytes (at least 1), zero-filled, shareable by their descriptor.
SharedMapping map_shared_block(std::size_t size);
void unmap_shared_block(const SharedMapping& mapping, std::size_t size);
// Copies the first `size` bytes of the open file `source` into the block
// inside the kernel and maps them in; false when the host cannot (the
// caller then reads the file itself) or the file holds fewer bytes.
bool fill_shared_block(const SharedMapping& mapping, std::size_t size, std::FILE* source);

}  // namespace platform::detail
