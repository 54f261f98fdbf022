// The NVR read cases that the native and the Windows benchmark programs both run.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvbench::nvr {

inline constexpr std::uint32_t kChunkSizes[] = {65536, 1 << 20};
inline constexpr const char *kChunkNames[] = {"64k", "1m"};
inline constexpr int kThreadCounts[] = {1, 2, 4, 8};
inline constexpr std::uint32_t kThreadChunk = 65536;
// Small reads, where the cost of each call shows.
inline constexpr int kSmallThreadCounts[] = {1, 4};
inline constexpr std::uint32_t kSmallChunk = 4096;

// The large folder of the data set (bench/make-bench-data.sh), seven names deep with the file:
// ten times the small folder's entries, the file in the middle holding a few bytes.
inline constexpr const char *kHugeDir = "deep/d2/d3/d4/d5/huge";
inline constexpr std::size_t kHugeFactor = 10;

}  // namespace qvbench::nvr
