// The whole disks of the machine that discovery tries, by the names that open them, in a stable
// order: on Linux the disks and loop devices of /sys/block (never partitions), on Windows
// \\.\PhysicalDrive0 to 31. Whether each can be opened and holds anything is for the caller to try.
#pragma once

#include <string>
#include <vector>

namespace qzdc {

std::vector<std::string> machineDisks();

}  // namespace qzdc
