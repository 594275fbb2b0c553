#pragma once
// The paths the card SDK is opened with: the SoC route's "SPEC::" path of a
// linked boot device, or a card reader's path as given.

#include <optional>
#include <string>

namespace kavix_probe {

// "SPEC::\\.\<link>" for the `port`-th boot device whose Linked value is
// non-zero, in the order the registry lists the instances (the simulator
// names them in port order); nothing when there is no such device.
std::optional<std::wstring> soc_card_path(unsigned port);

}  // namespace kavix_probe
