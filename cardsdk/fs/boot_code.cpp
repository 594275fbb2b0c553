#include "cardsdk/fs/boot_code.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "cardsdk/base/error.h"

namespace plessa {
namespace {

constexpr std::string_view kMessage = "\r\nThis card holds no operating system.\r\nRemove it and press any key to restart.\r\n";

// 16-bit real-mode code, position given by the message address patched in at
// kMessageAddressAt: set up segments and stack, print the message with the
// video BIOS teletype call, wait for a key, then hand over to the next boot
// device (int 19h).
constexpr std::array<std::uint8_t, 37> kStub = {
    0xFA,              // cli
    0x31, 0xC0,        // xor ax, ax
    0x8E, 0xD8,        // mov ds, ax
    0x8E, 0xD0,        // mov ss, ax
    0xBC, 0x00, 0x7C,  // mov sp, 0x7C00
    0xFB,              // sti
    0xFC,              // cld
    0xBE, 0x00, 0x00,  // mov si, message
    0xAC,              // print: lodsb
    0x84, 0xC0,        // test al, al
    0x74, 0x09,        // jz done
    0xB4, 0x0E,        // mov ah, 0x0E
    0xBB, 0x07, 0x00,  // mov bx, 7
    0xCD, 0x10,        // int 0x10
    0xEB, 0xF2,        // jmp print
    0x31, 0xC0,        // done: xor ax, ax
    0xCD, 0x16,        // int 0x16
    0xCD, 0x19,        // int 0x19
    0xEB, 0xFE,        // jmp $
};
constexpr std::size_t kMessageAddressAt = 13;

}  // namespace

void fill_boot_code(std::span<std::uint8_t> area, std::size_t offset_in_sector) {
  if (area.size() < kStub.size() + kMessage.size() + 1)
    throw CError(L"Boot code area too small for its program and message.");
  std::fill(area.begin(), area.end(), 0);
  std::copy(kStub.begin(), kStub.end(), area.begin());
  const std::size_t message_address = 0x7C00 + offset_in_sector + kStub.size();
  area[kMessageAddressAt] = static_cast<std::uint8_t>(message_address);
  area[kMessageAddressAt + 1] = static_cast<std::uint8_t>(message_address >> 8);
  std::copy(kMessage.begin(), kMessage.end(), area.begin() + kStub.size());
}

}  // namespace plessa
