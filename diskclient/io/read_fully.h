// The one positional read loop of each platform, shared by image files and devices: all `length`
// bytes at `offset` (short reads are continued; the file's own offset is not used, so threads may
// read through one file at once). False, with the reason as the last error, when they cannot all
// be read. POSIX defines the file-descriptor form (read_fully_posix.cpp), Windows the HANDLE form
// (read_fully_win32.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qzdc {

bool readFully(int fd, uint64_t offset, void *buffer, size_t length);
bool readFully(void *handle, uint64_t offset, void *buffer, size_t length);

}  // namespace qzdc
