#pragma once
// A station serves up to eight devices at once. The port index 0-7 is shared
// by discovery's port slots, the per-port jobs, the console's rows and the
// card SDK's device table.

namespace wire {

inline constexpr int kPortCount = 8;

}  // namespace wire
