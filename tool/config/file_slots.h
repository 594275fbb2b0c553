#pragma once
// A board names at most eight image files (nand.bin, loader.bin, ...); the
// jobs, the dispatcher and both front ends keep one slot for each.

namespace tarnbeck {

inline constexpr int kMaxFiles = 8;

}  // namespace tarnbeck
