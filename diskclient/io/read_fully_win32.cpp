#include "io/read_fully.h"

#include <windows.h>

#include "io/last_error.h"

namespace qzdc {

// ReadFile with the offset in the OVERLAPPED record reads there on a synchronous handle and leaves
// the handle's file pointer alone. Pieces of 1 GiB keep the count inside a DWORD and, for a device,
// a whole number of sectors.
bool readFully(void *handle, uint64_t offset, void *buffer, size_t length) {
    auto *out = static_cast<char *>(buffer);
    while (length > 0) {
        DWORD piece = length > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length);
        OVERLAPPED at = {};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        if (!::ReadFile(handle, out, piece, &got, &at) || got == 0)
            return fail("read failed at byte %llu: error %lu", static_cast<unsigned long long>(offset),
                        static_cast<unsigned long>(GetLastError()));
        out += got;
        offset += got;
        length -= got;
    }
    return true;
}

}  // namespace qzdc
