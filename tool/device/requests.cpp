/*
 * Wraps each driver control request as a function that sends one argument word through
 * send_request; most wrappers map success to 1 and failure to -1. The file also reads the CPU
 * answer and the status record. The output buffer is the caller's, or a scratch array when the
 * caller gives none.
 */
#include "tool/device/requests.h"

#include <algorithm>

#include "tool/device/cpu_answer.h"
#include "wire/status_record.h"
#include "wire/requests.h"

namespace tarnbeck {

bool send_request(platform::DeviceHandle handle, std::uint32_t code, std::uint32_t argument,
                  std::uint8_t* output) {
  const wire::RequestBuffer input = wire::request_buffer(argument);
  std::array<std::uint8_t, wire::kRequestBufferSize> ignored;
  // A null output is replaced by a local scratch buffer whose contents are thrown away.
  return platform::device_control(handle, code, input.data(), output != nullptr ? output : ignored.data());
}

namespace {

int result_of(bool succeeded) { return succeeded ? 1 : -1; }

}  // namespace

int read_cpu_answer(platform::DeviceHandle handle, CpuAnswer& answer) {
  std::array<std::uint8_t, wire::kRequestBufferSize> output{};
  if (!send_request(handle, wire::QV6210_USB_IOCTL_GET_CPU_INFO, 0, output.data())) return -1;
  // Only the first answer.size() bytes of the request buffer are kept.
  std::copy_n(output.begin(), answer.size(), answer.begin());
  return 1;
}

int get_cpu_info(platform::DeviceHandle handle) {
  CpuAnswer answer;
  if (read_cpu_answer(handle, answer) < 0) return -1;
  // Returns -1 when the request failed; otherwise it returns whatever decode_variant_answer makes
  // of the answer text.
  return decode_variant_answer(answer_text(answer));
}

int set_data_address(platform::DeviceHandle handle, std::uint32_t address) {
  return result_of(send_request(handle, wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, address));
}

int set_data_length(platform::DeviceHandle handle, std::uint32_t count) {
  return result_of(send_request(handle, wire::QV6210_USB_IOCTL_SET_DATA_LENGTH, count));
}

int flush_caches(platform::DeviceHandle handle) {
  return result_of(send_request(handle, wire::QV6210_USB_IOCTL_FLUSH_CACHES, 0));
}

int prog_start1(platform::DeviceHandle handle, std::uint32_t entry) {
  return result_of(send_request(handle, wire::QV6210_USB_IOCTL_PROG_START1, entry));
}

int prog_start2(platform::DeviceHandle handle, std::uint32_t entry) {
  return result_of(send_request(handle, wire::QV6210_USB_IOCTL_PROG_START2, entry));
}

int nand_ops(platform::DeviceHandle handle, std::uint32_t operation_word) {
  return result_of(send_request(handle, wire::QV6210_USB_IOCTL_NAND_OPS, operation_word));
}

int ram_ops(platform::DeviceHandle handle, std::uint32_t sub_operation) {
  return result_of(send_request(handle, wire::QV6210_USB_IOCTL_RAM_OPS, sub_operation));
}

int configuration(platform::DeviceHandle handle, std::uint32_t argument) {
  return result_of(send_request(handle, wire::QV6210_USB_IOCTL_CONFIGRATION, argument));
}

// A failed request gives 0 here, not -1.
int reset_device(const DeviceContext& context) { return ram_ops(context.handle, wire::kRamResetDevice) == 1 ? 1 : 0; }

bool read_status(const DeviceContext& context, std::uint32_t& result_word) {
  std::array<std::uint8_t, wire::kStatusRecordSize> local;
  // A status buffer in the context, when present, keeps the raw record for the caller; otherwise a
  // local array is used and then discarded.
  std::uint8_t* record = context.status_buffer != nullptr ? context.status_buffer : local.data();
  if (!platform::device_read(context.handle, record, wire::kStatusRecordSize)) return false;
  // result_word is written only when the read succeeded.
  result_word = wire::status_result_word(record);
  return true;
}

}  // namespace tarnbeck
