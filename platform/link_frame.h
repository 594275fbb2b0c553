#pragma once
// The messages between the device link and the qvsim program on a device's
// Unix-domain stream socket. Every message is a 16-byte header, little-endian
// (u32 kind, u32 value, u64 length), followed by `length` bytes.
//
//   host -> device                               device -> host
//   open:    kind 0                              u32 ok, u32 system error, u64 0
//   control: kind 1, value = code, 512 in-bytes  ok, 0, 512 out-bytes
//   write:   kind 2, length = n, n bytes         ok, 0, 0
//   read:    kind 3, length = n                  ok, 0, n (when ok) + n bytes
//   scsi:    kind 4, value = cdb length | data-in << 8, length = n,
//            16 cdb bytes, then n bytes when data goes out
//                                                ok, SCSI status, n (data-in and ok) + n bytes
// A connection is one open handle; closing the socket closes the handle.
//
// Over loopback TCP (the Windows build under test) one port serves every
// device, so a connection first names its device:
//   select:  kind 5, length = n, the n bytes   ok, system error, 0
// of the device path; after an ok the messages above follow.
//
// Over a Unix-domain socket bulk data can skip the socket: the host shares a
// block of device memory (platform/device_memory.h) once per connection, and
// a write or read inside it names only the block, offset and length; the
// device side copies the bytes itself, as a device's DMA engine would reach
// host memory:
//   share:   kind 6, length = block size, u64 block id, then one byte that
//            carries the block's memfd (SCM_RIGHTS)  ok, 0, 0
//   write_shared: kind 7, length = n, u64 block id, u64 offset
//                                                ok, 0, 0
//   read_shared:  kind 8, length = n, u64 block id, u64 offset
//                                                ok, 0, 0 (the n bytes are in the block)
//
// A sequence of calls (device_calls) goes as one message and is answered
// with one, so neither side sleeps and wakes per call; the device side makes
// the calls one after the other and stops at the first that fails:
//   calls:   kind 9, value = call count (1..largest_call_count), length = n,
//            then n bytes: per call a 16-byte header (u32 kind, u32 value,
//            u64 length) as for the single message of that kind (control,
//            write, read, write_shared, read_shared) and what follows it
//            there (512 in-bytes; n bytes; nothing; block id and offset)
//                                                calls done, 0, m + m bytes:
//            per call done, what its single answer carries after the header
//            (512 out-bytes of a control, the n bytes of a read)

#include <cstddef>
#include <cstdint>

namespace platform::link_frame {

enum Kind : std::uint32_t {
  open = 0,
  control = 1,
  write = 2,
  read = 3,
  scsi = 4,
  select = 5,
  share = 6,
  write_shared = 7,
  read_shared = 8,
  calls = 9
};

inline constexpr std::size_t header_size = 16;
inline constexpr std::size_t scsi_cdb_bytes = 16;
// Longest device path a select message carries.
inline constexpr std::uint64_t largest_path = 4096;
// Largest data phase either side accepts in one message.
inline constexpr std::uint64_t largest_data = 64ull << 20;
// Largest shared block a device side maps.
inline constexpr std::uint64_t largest_shared_block = 1ull << 30;
// Most calls one calls message carries.
inline constexpr std::uint32_t largest_call_count = 64;
// Bytes after the header of share (block id) and of write_shared and
// read_shared (block id, offset).
inline constexpr std::size_t share_bytes = 8;
inline constexpr std::size_t shared_transfer_bytes = 16;

struct Header {
  std::uint32_t kind_or_ok;
  std::uint32_t value;
  std::uint64_t length;
};

inline void encode(const Header& h, std::uint8_t* out) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(h.kind_or_ok >> (8 * i));
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<std::uint8_t>(h.value >> (8 * i));
  for (int i = 0; i < 8; ++i) out[8 + i] = static_cast<std::uint8_t>(h.length >> (8 * i));
}

inline Header decode(const std::uint8_t* in) {
  Header h{0, 0, 0};
  for (int i = 0; i < 4; ++i) h.kind_or_ok |= static_cast<std::uint32_t>(in[i]) << (8 * i);
  for (int i = 0; i < 4; ++i) h.value |= static_cast<std::uint32_t>(in[4 + i]) << (8 * i);
  for (int i = 0; i < 8; ++i) h.length |= static_cast<std::uint64_t>(in[8 + i]) << (8 * i);
  return h;
}

inline void put_u64(std::uint8_t* out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline std::uint64_t get_u64(const std::uint8_t* in) {
  std::uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value |= static_cast<std::uint64_t>(in[i]) << (8 * i);
  return value;
}

// Sends or receives exactly `size` bytes on a stream socket; false on error
// or end of stream. Retries after signals; never raises SIGPIPE.
bool send_all(int fd, const void* data, std::size_t size);
bool receive_all(int fd, void* data, std::size_t size);
// Sends `first` and then `second` (which may be empty) as one message, so
// the far side, woken by the first byte, finds the whole message there.
bool send_all(int fd, const void* first, std::size_t first_size, const void* second, std::size_t second_size);
// Receives `first_size` bytes into `first`, then `second_size` into `second`.
bool receive_all(int fd, void* first, std::size_t first_size, void* second, std::size_t second_size);

// Sends one byte carrying descriptor `passed`; receives it, giving the
// descriptor (-1 when the byte came without one). False on error, at end of
// stream, and where the host cannot pass descriptors (Windows).
bool send_descriptor(int fd, int passed);
bool receive_descriptor(int fd, int& passed);

}  // namespace platform::link_frame
