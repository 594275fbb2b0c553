/*
 * Opens a device slot: it starts tracing, opens the disk back end chosen from the path, then loads
 * the flash support list and the merged card settings from the root. On any failure the back end
 * is closed again. Closing a device only closes its back end.
 */
#include "cardsdk/api/back_end_choice.h"
#include "cardsdk/api/card_settings.h"
#include "cardsdk/api/config_root.h"
#include "cardsdk/api/device_operations.h"
#include "cardsdk/api/export_guard.h"
#include "cardsdk/base/tracer.h"
#include "cardsdk/flash/flash_support_list.h"

namespace plessa {

namespace {

void switch_tracer_on() {
  CTracer& tracer = CTracer::instance();
  tracer.set_enabled(true);
  tracer.set_replace(1);
}

void open_back_end(CCardInfo& slot, const std::wstring& path) {
  // The kind of back end is chosen from the path alone, before anything is opened.
  slot.channel().set_disk(make_back_end(back_end_kind(path)));
  slot.channel().disk()->open(path);
}

void load_flash_tables(CCardInfo& slot, const std::wstring& root) {
  // The support list does not belong to the slot; it comes from flash_support_list().
  flash_support_list().Load(flash_support_list_path(root));
  slot.channel().set_vendor_firmware_directory(vendor_firmware_directory(root));
}

}  // namespace

void open_device(CCardInfo& slot, int device_index, const std::wstring& path, const std::wstring& root) {
  const bool opened = run_guarded(slot, [&] {
    switch_tracer_on();
    slot.trace(L"OpenDeviceHandle");
    slot.reset_error();
    open_back_end(slot, path);
    slot.set_device_index(device_index);
    slot.set_config_root(root);
    load_flash_tables(slot, root);
    slot.set_settings(load_card_settings(root));
  });
  if (opened) return;
  // The failure is already recorded; the device is left closed and unnamed.
  close_device(slot);
  slot.set_device_index(CCardInfo::kNoDeviceIndex);
}

void close_device(CCardInfo& slot) noexcept {
  // A slot with no back end yet has nothing to close.
  if (CDiskIo* disk = slot.channel().disk()) disk->close();
}

}  // namespace plessa
