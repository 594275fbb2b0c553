#pragma once
// A simulated device registered in-process under a path, with its stage two
// already running, and a device context opened on it with the port's
// buffers, for the job tests.

#include <atomic>
#include <memory>
#include <string>

#include "platform/device_link.h"
#include "sim/in_process.h"
#include "sim/soc_device.h"
#include "tool/device/configure.h"
#include "tool/device/device_context.h"

namespace tarnbeck::job_testing {

inline std::string unique_device_path(std::string_view stem) {
  static std::atomic<int> counter{0};
  return "\\\\?\\USB#Vid_4255&Pid_1000#jobtest" + std::string(stem) + std::to_string(counter++) +
         "#{198b2804-759e-4e55-afd9-9184d66f816a}";
}

struct OpenedSimDevice {
  explicit OpenedSimDevice(std::shared_ptr<qvsim::Card> card, qvsim::Chip chip = qvsim::Chip::qv6320)
      : registration(unique_device_path("card"), make_device(chip, std::move(card))) {
    context = buffers.new_context(FirstChip::selected);
    context.handle = platform::device_open(registration.path(), nullptr);
    // Stage two serves its media once it has a record.
    send_handoff(context, HandoffCheck::never);
  }
  ~OpenedSimDevice() {
    if (context.handle != -1) platform::device_close(context.handle);
  }

  static std::shared_ptr<qvsim::SocDevice> make_device(qvsim::Chip chip, std::shared_ptr<qvsim::Card> card) {
    auto device = std::make_shared<qvsim::SocDevice>(chip);
    device->attach_card(std::move(card));
    device->start_in_stage_two();
    return device;
  }

  qvsim::InProcessDevice registration;
  DeviceBuffers buffers;
  DeviceContext context;
};

}  // namespace tarnbeck::job_testing
