// The module's calls as every benchmark program uses them, on any platform.
#pragma once

#include <cstdint>
#include <string>

#include "quelvar.h"

namespace qvbench {

// Opens a file by path; null on failure.
IOHandle *openThroughModule(const std::string &path, std::uint32_t mode);

// Reads the next `size` bytes; at the end of the file it starts again from the beginning. Inline,
// as the baselines' read loops are, so that a call costs the module's work and no more.
inline std::uint32_t readWrapping(IOHandle *file, char *buffer, std::uint32_t size) {
    std::uint32_t got = Quelvar_ReadFile(file, buffer, size);
    if (got < size) Quelvar_SeekFile(file, 0, QUELVAR_SEEK_BEGIN);
    return got;
}

// Lists a search pattern to its end into `entry` (a QuelvarFindData or an NvrFindEntry); answers
// the number of entries, 0 when the search does not start.
std::size_t listThroughModule(const std::string &pattern, void *entry);

// Where thread `index` of `threads` starts reading a file of `size` bytes in `chunk`-byte calls,
// so that the threads do not walk the same pages together.
std::uint64_t threadStart(std::uint64_t size, int threads, int index, std::uint32_t chunk);

}  // namespace qvbench
