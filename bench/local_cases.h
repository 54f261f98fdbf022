// The local cases that the native and the Windows benchmark programs both run.
#pragma once

#include <cstdint>

namespace qvbench::local {

inline constexpr std::uint32_t kChunkSizes[] = {4096, 65536, 1 << 20};
inline constexpr const char *kChunkNames[] = {"4k", "64k", "1m"};
inline constexpr int kThreadCounts[] = {1, 2, 4, 8};
inline constexpr std::uint32_t kThreadChunk = 4096;  // small calls: the per-call cost shows when threads contend

// The small per-call operations, each against the system call that does the same.
enum class Call { GetPosition, Seek, GetLength };
struct CallCase {
    const char *name;
    Call call;
    int others;  // further handles open meanwhile, so that the cost of finding one among many shows
};
inline constexpr CallCase kCallCases[] = {{"call/get_position", Call::GetPosition, 0},
                                          {"call/seek", Call::Seek, 0},
                                          {"call/get_length", Call::GetLength, 0},
                                          {"call/get_position_1000_open", Call::GetPosition, 1000}};

}  // namespace qvbench::local
