#include "service/remote_search.h"

#include <cstring>
#include <string>
#include <string_view>

#include "format/directory.h"
#include "format/inode_cache.h"
#include "io/last_error.h"
#include "service/disk_catalog.h"
#include "service/remote_path.h"
#include "service/volume_path.h"
#include "wildcard.h"

namespace qzdc {

namespace {

NvrEntryInfo makeInfo(uint16_t kind, const char *name, size_t nameLength, uint64_t size) {
    NvrEntryInfo info;
    std::memset(&info, 0, sizeof info);
    info.kind = kind;
    info.sizeLow = static_cast<uint32_t>(size);
    info.sizeHigh = static_cast<uint32_t>(size >> 32);
    std::memcpy(info.name, name, nameLength < sizeof info.name ? nameLength : sizeof info.name - 1);
    return info;
}

NvrEntryInfo describeInode(const Inode &inode, const char *name, size_t nameLength) {
    uint16_t kind = inode.isRegular() ? QZHDC_ENTRY_FILE
                    : inode.isDirectory() ? QZHDC_ENTRY_DIRECTORY
                    : inode.isSymlink()   ? QZHDC_ENTRY_SYMLINK
                                          : QZHDC_ENTRY_OTHER;
    NvrEntryInfo info = makeInfo(kind, name, nameLength, inode.size);
    info.mtime = inode.mtime < 0 ? 0 : inode.mtime > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(inode.mtime);
    info.permissions = static_cast<uint16_t>(inode.mode & 07777);
    return info;
}

bool listDisks(const std::string &pattern, EntryChain &out) {
    std::vector<std::string> disks = configuredDisks();
    for (uint32_t i = 0; i < disks.size(); ++i) {
        std::string name = "hd" + std::to_string(i);
        if (!wildcard::matches(pattern, name)) continue;
        std::unique_ptr<OpenDisk> disk = openDisk(i, disks);
        out.append(makeInfo(QZHDC_ENTRY_DISK, name.data(), name.size(), disk ? disk->file->size() : 0));
    }
    return true;
}

bool listVolumes(uint32_t index, const std::string &pattern, EntryChain &out) {
    std::unique_ptr<OpenDisk> disk = openDisk(index);
    if (!disk || !disk->tableOk) return false;
    for (const Partition &p : disk->table.partitions) {
        std::string name = "p" + std::to_string(p.number);
        if (wildcard::matches(pattern, name))
            out.append(makeInfo(QZHDC_ENTRY_VOLUME, name.data(), name.size(), p.size));
    }
    return true;
}

// Every entry that can be read: a damaged block or an entry whose inode cannot be read is left
// out, and the first such reason is left as the last error.
bool listDirectory(const ExtVolume &volume, const Inode &directory, const std::string &pattern,
                   EntryChain &out) {
    InodeCache inodes(volume);
    FirstFailure damage;
    if (!forEachEntry(volume, directory, [&](const DirEntry &e) {
            if ((e.nameLength == 1 && e.name[0] == '.') || (e.nameLength == 2 && e.name[0] == '.' && e.name[1] == '.'))
                return true;
            if (!wildcard::matches(pattern, std::string_view(e.name, e.nameLength))) return true;
            Inode inode;
            if (inodes.readInode(e.inode, inode))
                out.append(describeInode(inode, e.name, e.nameLength));
            else
                damage.keep();
            return true;
        }))
        damage.keep();
    damage.restore();
    return true;
}

bool listPath(const char *remotePath, EntryChain &out) {
    RemotePath path;
    if (!parseRemotePath(remotePath, path)) return false;
    std::vector<std::string> &names = path.names;
    bool hasPattern = !names.empty() && wildcard::hasWildcard(names.back());
    std::string pattern = "*";
    if (hasPattern) {
        pattern = names.back();
        names.pop_back();
    }
    if (names.empty()) return listDisks(pattern, out);

    uint32_t disk = 0;
    if (!diskNumber(names[0], disk)) return false;
    if (names.size() == 1) return listVolumes(disk, pattern, out);
    VolumeInode target;
    if (!findVolumeInode(names, target)) return false;
    const Inode &inode = target.inode;
    if (inode.isDirectory()) return listDirectory(target.volume->fs, inode, pattern, out);
    if (hasPattern || path.trailingSlash || names.size() == 2) return fail("%s is not a directory", remotePath);
    out.append(describeInode(inode, names.back().data(), names.back().size()));
    return true;
}

}  // namespace

std::shared_ptr<RemoteSearch> RemoteSearch::open(const char *remotePath) {
    EntryChain entries;
    if (!listPath(remotePath, entries)) return nullptr;
    if (entries.empty() && *lastErrorText())
        return failWith(nullptr, "nothing readable matches %s (entries were left out: %s)", remotePath,
                        std::string(lastErrorText()).c_str());
    if (entries.empty()) return failWith(nullptr, "nothing matches %s", remotePath);
    entries.finish();
    // A listing that succeeds leaves a last error only when it left entries out.
    return std::shared_ptr<RemoteSearch>(new RemoteSearch(std::move(entries), lastErrorText()));
}

}  // namespace qzdc
