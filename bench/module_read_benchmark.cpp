/*
 * Times sequential reads through the module, with one handle and one buffer per benchmark thread.
 * The open and the seek to the thread's start stay outside the timed loop, where each iteration is
 * a single readWrapping call.
 */
#include "module_read_benchmark.h"

#include <vector>

#include "module_calls.h"

namespace qvbench {

void moduleReads(benchmark::State &state, const std::string &path, std::uint32_t mode, std::uint64_t size,
                 std::uint32_t chunk) {
    IOHandle *file = openThroughModule(path, mode);
    if (!file) return state.SkipWithError("Quelvar_OpenFile failed");
    std::uint64_t start = threadStart(size, state.threads(), state.thread_index(), chunk);
    Quelvar_SeekFile(file, static_cast<std::int64_t>(start), QUELVAR_SEEK_BEGIN);
    std::vector<char> buffer(chunk);
    std::uint64_t total = 0;
    // Adds up what was really read, so a short read at the end of the file does not inflate the
    // rate.
    for (auto _ : state) total += readWrapping(file, buffer.data(), chunk);
    Quelvar_CloseHandle(file);
    state.SetBytesProcessed(static_cast<std::int64_t>(total));
    if (total == 0) state.SkipWithError("Quelvar_ReadFile read nothing");
}

}  // namespace qvbench
