/*
 * Turns the first two names into numbers, mounts that volume and resolves the remaining names
 * inside it, stopping at the first step that fails.
 */
#include "service/volume_path.h"

#include "format/directory.h"
#include "io/last_error.h"
#include "service/remote_path.h"

namespace qzdc {

bool diskNumber(const std::string &name, uint32_t &disk) {
    return parseNumberedName(name, "hd", disk) || fail("there is no disk %s", name.c_str());
}

bool volumeNumber(const std::string &name, uint32_t &volume) {
    return parseNumberedName(name, "p", volume) || fail("there is no volume %s", name.c_str());
}

bool findVolumeInode(const std::vector<std::string> &names, VolumeInode &out) {
    uint32_t disk = 0, volume = 0;
    if (names.size() < 2) return fail("the path names no volume");
    if (!diskNumber(names[0], disk) || !volumeNumber(names[1], volume)) return false;
    // The lease goes into out before the lookup, so the volume stays mounted for as long as the
    // caller keeps the result.
    out.volume = mountVolume(disk, volume);
    if (!out.volume) return false;
    return resolvePath(out.volume->fs, names.data() + 2, names.size() - 2, out.inode);
}

}  // namespace qzdc
