#include "io/byte_source.h"

#include "io/last_error.h"

namespace qzdc {

bool WindowSource::pastTheEnd(uint64_t needed) const {
    const double mib = 1024.0 * 1024.0;
    return fail("the disk image ends at %.1f MiB, %.1f MiB into this volume: the read needs bytes up to %.1f MiB",
                double(base_.size()) / mib, double(present()) / mib, double(needed) / mib);
}

}  // namespace qzdc
