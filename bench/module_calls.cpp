/*
 * Wraps the module's open and find calls for the benchmark bodies, and splits a file among reading
 * threads.
 */
#include "module_calls.h"

namespace qvbench {

IOHandle *openThroughModule(const std::string &path, std::uint32_t mode) {
    return Quelvar_OpenFile(path.c_str(), static_cast<std::uint32_t>(path.size()), mode);
}

std::size_t listThroughModule(const std::string &pattern, void *entry) {
    IOHandle *search = Quelvar_FindFirst(pattern.c_str(), entry);
    if (!search) return 0;
    // The first entry has already come with the search handle, so counting starts at 1.
    std::size_t count = 1;
    while (Quelvar_FindNext(search, entry) == 0) ++count;
    Quelvar_CloseHandle(search);
    return count;
}

// For 100000 bytes, 4 threads and chunks of 4096 the share is 25000 rounded down to 24576, so
// thread 3 starts at 73728. A file with less than one chunk per thread starts them all at 0.
std::uint64_t threadStart(std::uint64_t size, int threads, int index, std::uint32_t chunk) {
    std::uint64_t share = size / static_cast<std::uint64_t>(threads) / chunk * chunk;
    return share * static_cast<std::uint64_t>(index);
}

}  // namespace qvbench
