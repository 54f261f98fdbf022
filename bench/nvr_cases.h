// The NVR read cases that the native and the Windows benchmark programs both run.
#pragma once

#include <cstdint>

namespace qvbench::nvr {

inline constexpr std::uint32_t kChunkSizes[] = {65536, 1 << 20};
inline constexpr const char *kChunkNames[] = {"64k", "1m"};
inline constexpr int kThreadCounts[] = {1, 2, 4, 8};
inline constexpr std::uint32_t kThreadChunk = 65536;

}  // namespace qvbench::nvr
