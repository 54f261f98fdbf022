// The sequential-read benchmark through the module, shared by the local and the NVR programs.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace qvbench {

// Opens `path` with `mode` on each benchmark thread and reads `chunk` bytes per iteration from the
// thread's own start in the file of `size` bytes, starting over at its end.
void moduleReads(benchmark::State &state, const std::string &path, std::uint32_t mode, std::uint64_t size,
                 std::uint32_t chunk);

}  // namespace qvbench
