#include "far_seek.h"

#include <algorithm>

namespace qvcli {

// The module sends only the low 32 bits of an offset to the recorder, so a far position is
// reached in steps from the current one. A seek answers the low half only, 0 on failure: below
// 4 GiB a non-zero answer settles it, past it the 64-bit position read back does.
bool seekFar(IOHandle *handle, uint64_t position) {
    const uint64_t kStep = uint64_t(1) << 30;
    uint64_t at = std::min(position, kStep);
    int64_t answer = Quelvar_SeekFile(handle, int64_t(at), QUELVAR_SEEK_BEGIN);
    while (at < position) {
        uint64_t step = std::min(position - at, kStep);
        answer = Quelvar_SeekFile(handle, int64_t(step), QUELVAR_SEEK_CURRENT);
        at += step;
    }
    return (position != 0 && position < (uint64_t(1) << 32) && answer == int64_t(position)) ||
           Quelvar_GetPosition(handle) == int64_t(position);
}

}  // namespace qvcli
