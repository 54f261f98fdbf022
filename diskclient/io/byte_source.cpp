/*
 * Words the failure once WindowSource::readAt has found that a read needs bytes beyond present().
 */
#include "io/byte_source.h"

#include "io/last_error.h"

namespace qzdc {

bool WindowSource::outside(uint64_t offset, size_t length) const {
    if (!inside(offset, length)) return false;
    const double mib = 1024.0 * 1024.0;
    // Cannot wrap, since inside() has already bounded the sum by size().
    const uint64_t needed = offset + length;
    return fail("the disk image ends at %.1f MiB, %.1f MiB into this volume: the read needs bytes up to %.1f MiB",
                double(base_.size()) / mib, double(present()) / mib, double(needed) / mib);
}

}  // namespace qzdc
