#pragma once
// Which disk back end a device path selects: "SPEC::" anywhere in the path
// means the card sits behind a SoC in USB boot mode (the boot driver's
// route); any other path is a USB card reader.

#include <memory>
#include <string>

#include "cardsdk/io/disk_io.h"

namespace plessa {

enum class BackEndKind { soc, card_reader };

BackEndKind back_end_kind(const std::wstring& path);
std::unique_ptr<CDiskIo> make_back_end(BackEndKind kind);

}  // namespace plessa
