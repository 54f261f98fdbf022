// The steps from a remote path's names to what they name inside a volume, in one place: "hdN" to
// a configured disk, "pM" to a volume of it, mounted, and the names after them to an inode.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "format/ext_inode.h"
#include "service/mounted_volume.h"

namespace qzdc {

// The disk number that a path's first name ("hdN") gives; false (with the reason) for another name.
bool diskNumber(const std::string &name, uint32_t &disk);
// The volume number that a path's second name ("pM") gives; false (with the reason) for another name.
bool volumeNumber(const std::string &name, uint32_t &volume);

// An inode of a mounted volume, with the volume that it is read through.
struct VolumeInode {
    VolumeLease volume;
    Inode inode;
};

// Follows names "hdN", "pM", then the names inside the volume (none: its root directory). False
// (with the reason) when a step finds nothing; symbolic links are not followed.
bool findVolumeInode(const std::vector<std::string> &names, VolumeInode &out);

}  // namespace qzdc
