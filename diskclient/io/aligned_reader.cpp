#include "io/aligned_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "io/last_error.h"

namespace qzdc {
namespace {

// The most that passes through the reader's own buffer in one device read (at least one sector).
const uint64_t kBufferBytes = uint64_t(256) * 1024;

struct AlignedDelete {
    std::align_val_t alignment;
    void operator()(uint8_t *p) const { ::operator delete(p, alignment); }
};
using AlignedBuffer = std::unique_ptr<uint8_t, AlignedDelete>;

AlignedBuffer alignedBuffer(size_t bytes, size_t alignment) {
    std::align_val_t a{alignment};
    return AlignedBuffer(static_cast<uint8_t *>(::operator new(bytes, a, std::nothrow)), AlignedDelete{a});
}

}  // namespace

bool AlignedReader::readAt(uint64_t offset, void *buffer, size_t length) const {
    if (!inside(offset, length)) return fail("read past the end of the device");
    const uint64_t sector = device_->sectorSize();
    auto roundDown = [sector](uint64_t n) { return n & ~(sector - 1); };
    auto roundUp = [sector](uint64_t n) { return (n + sector - 1) & ~(sector - 1); };
    auto aligned = [sector](const uint8_t *p) { return reinterpret_cast<uintptr_t>(p) % sector == 0; };

    auto *out = static_cast<uint8_t *>(buffer);
    const uint64_t end = offset + length;
    // The own buffer is made at the first need, no larger than the whole rounded request.
    const size_t ownBytes = static_cast<size_t>(
        std::min(std::max(sector, roundDown(kBufferBytes)), roundUp(end) - roundDown(offset)));
    AlignedBuffer own(nullptr, AlignedDelete{std::align_val_t{static_cast<size_t>(sector)}});
    while (offset < end) {
        const uint64_t first = roundDown(offset);
        const size_t skip = static_cast<size_t>(offset - first);
        if (skip == 0 && end - offset >= sector && aligned(out)) {
            size_t run = static_cast<size_t>(roundDown(end - offset));
            if (!device_->readSectors(offset, out, run)) return false;
            out += run;
            offset += run;
            continue;
        }
        // Just this sector when the caller's memory is aligned for the whole sectors after it;
        // otherwise as much of the request as the own buffer holds.
        bool restDirect = end - first >= 2 * sector && aligned(out + (sector - skip));
        size_t span = restDirect ? static_cast<size_t>(sector)
                                 : static_cast<size_t>(std::min<uint64_t>(roundUp(end) - first, ownBytes));
        if (!own && !(own = alignedBuffer(ownBytes, static_cast<size_t>(sector)))) return fail("out of memory");
        if (!device_->readSectors(first, own.get(), span)) return false;
        size_t taken = static_cast<size_t>(std::min<uint64_t>(span - skip, end - offset));
        std::memcpy(out, own.get() + skip, taken);
        out += taken;
        offset += taken;
    }
    return true;
}

}  // namespace qzdc
