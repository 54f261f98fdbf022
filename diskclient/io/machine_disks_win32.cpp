/*
 * Builds the names from a counter alone, asking Windows nothing, so absent drives are listed too.
 */
#include "io/machine_disks.h"

namespace qzdc {

const int kPhysicalDrives = 32;

std::vector<std::string> machineDisks() {
    std::vector<std::string> names;
    for (int n = 0; n < kPhysicalDrives; ++n) names.push_back("\\\\.\\PhysicalDrive" + std::to_string(n));
    return names;
}

}  // namespace qzdc
