// A volume's file system, mounted, and the few volumes kept mounted between calls: a call hands its
// volume back when done, and the next call about the same volume takes it again if the disk's source
// is still the file it was (one stat), so that a run of opens reads the partition table, the
// superblock and the journal once. The configuration is still read at every call.
#pragma once

#include <cstdint>
#include <memory>

#include "format/ext_volume.h"
#include "service/disk_catalog.h"

namespace qzdc {

struct MountedVolume {
    std::unique_ptr<OpenDisk> disk;
    std::unique_ptr<WindowSource> window;
    ExtVolume fs;
    uint32_t number = 0;
    MountOptions options;
};

// Keeps a volume that its user is done with for the next call, or unmounts it.
struct ReturnVolume {
    void operator()(MountedVolume *volume) const;
};
// A mounted volume for one user at a time (a volume keeps caches of what it read last, unlocked).
using VolumeLease = std::unique_ptr<MountedVolume, ReturnVolume>;

// Partition `number` of disk `index`, mounted as the journal and checksum settings say. Null (with
// the reason) when either is missing or the volume holds no file system this reader serves.
VolumeLease mountVolume(uint32_t index, uint32_t number);

}  // namespace qzdc
