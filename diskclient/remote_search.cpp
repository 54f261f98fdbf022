/*
 * Collects all matching entries first and only then creates the search object, so a search starts
 * with a complete, non-empty list. listPath takes a wildcard in the last name as the pattern and
 * chooses by the number of names left: none lists disks, one lists volumes, and more mount the
 * volume and resolve an inode. When it answers false, the entries gathered so far are dropped with
 * the local chain.
 */
#include "remote_search.h"

#include <cstring>
#include <string>

#include "directory.h"
#include "disk_catalog.h"
#include "inode_cache.h"
#include "last_error.h"
#include "remote_path.h"

namespace {

NvrEntryInfo makeInfo(uint16_t kind, const char *name, size_t nameLength, uint64_t size) {
    NvrEntryInfo info;
    std::memset(&info, 0, sizeof info);
    info.kind = kind;
    info.sizeLow = static_cast<uint32_t>(size);
    // A size of 5 GiB, 0x140000000, is split into high 1 and low 0x40000000.
    info.sizeHigh = static_cast<uint32_t>(size >> 32);
    // At least the last byte keeps its zero from the memset, so a name that is too long is cut and
    // still terminated.
    std::memcpy(info.name, name, nameLength < sizeof info.name ? nameLength : sizeof info.name - 1);
    return info;
}

NvrEntryInfo describeInode(const Inode &inode, const char *name, size_t nameLength) {
    uint16_t kind = inode.isRegular() ? QZHDC_ENTRY_FILE
                    : inode.isDirectory() ? QZHDC_ENTRY_DIRECTORY
                    : inode.isSymlink()   ? QZHDC_ENTRY_SYMLINK
                                          : QZHDC_ENTRY_OTHER;
    NvrEntryInfo info = makeInfo(kind, name, nameLength, inode.size);
    // The field is unsigned and 32 bits wide, so times are clamped instead of wrapping: -5 becomes
    // 0, and anything above 0xFFFFFFFF becomes 0xFFFFFFFF.
    info.mtime = inode.mtime < 0 ? 0 : inode.mtime > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(inode.mtime);
    // Drops the file type bits, which kind already expresses: 0100644 becomes 0644.
    info.permissions = static_cast<uint16_t>(inode.mode & 07777);
    return info;
}

bool listDisks(const std::string &pattern, EntryChain &out) {
    std::vector<std::string> disks = configuredDisks();
    for (uint32_t i = 0; i < disks.size(); ++i) {
        std::string name = "hd" + std::to_string(i);
        if (!matchesPattern(pattern, name.data(), name.size())) continue;
        std::unique_ptr<OpenDisk> disk = openDisk(i);
        // A disk that cannot be opened is still listed, with size 0; its number is its place in
        // the configured list.
        out.append(makeInfo(QZHDC_ENTRY_DISK, name.data(), name.size(), disk ? disk->file->size() : 0));
    }
    return true;
}

bool listVolumes(uint32_t index, const std::string &pattern, EntryChain &out) {
    std::unique_ptr<OpenDisk> disk = openDisk(index);
    if (!disk || !disk->tableOk) return false;
    for (const Partition &p : disk->table.partitions) {
        // The name uses the partition's own number, not its place in the table, because listPath
        // passes that number on to mountVolume.
        std::string name = "p" + std::to_string(p.number);
        if (matchesPattern(pattern, name.data(), name.size()))
            out.append(makeInfo(QZHDC_ENTRY_VOLUME, name.data(), name.size(), p.size));
    }
    return true;
}

bool listDirectory(const ExtVolume &volume, const Inode &directory, const std::string &pattern,
                   EntryChain &out) {
    InodeCache inodes(volume);
    bool entryFailed = false;
    // In the callback, true goes on to the next entry and false ends the walk. entryFailed records
    // an unreadable inode separately, so the result does not depend on what forEachEntry answers
    // for a walk that was stopped.
    bool ok = forEachEntry(volume, directory, [&](const DirEntry &e) {
        if ((e.nameLength == 1 && e.name[0] == '.') || (e.nameLength == 2 && e.name[0] == '.' && e.name[1] == '.'))
            return true;
        // Matching comes before the inode is read, so entries that do not match cost no inode read
        // and cannot fail the listing.
        if (!matchesPattern(pattern, e.name, e.nameLength)) return true;
        Inode inode;
        if (!inodes.readInode(e.inode, inode)) {
            entryFailed = true;
            return false;
        }
        out.append(describeInode(inode, e.name, e.nameLength));
        return true;
    });
    return ok && !entryFailed;
}

bool listPath(const char *remotePath, EntryChain &out) {
    RemotePath path;
    if (!parseRemotePath(remotePath, path)) return false;
    std::vector<std::string> &names = path.names;
    bool wildcard = !names.empty() && hasWildcard(names.back());
    std::string pattern = "*";
    // The names hd0, p1, * become hd0, p1 with the pattern *. This has to precede the depth checks
    // below, which count only the names that lead to the place being listed.
    if (wildcard) {
        pattern = names.back();
        names.pop_back();
    }
    if (names.empty()) return listDisks(pattern, out);

    uint32_t disk = 0, volume = 0;
    if (!parseNumberedName(names[0], "hd", disk)) return fail("there is no disk %s", names[0].c_str());
    if (names.size() == 1) return listVolumes(disk, pattern, out);
    if (!parseNumberedName(names[1], "p", volume)) return fail("there is no volume %s", names[1].c_str());

    std::unique_ptr<MountedVolume> mounted = mountVolume(disk, volume);
    if (!mounted) return false;
    std::vector<std::string> inside(names.begin() + 2, names.end());
    Inode inode;
    if (!resolvePath(mounted->fs, inside, inode)) return false;
    if (inode.isDirectory()) return listDirectory(mounted->fs, inode, pattern, out);
    // A wildcard or trailing slash asks for the contents of a directory, which this inode is not.
    // Ruling out an empty list here also lets inside.back() below rely on a last name.
    if (wildcard || path.trailingSlash || inside.empty()) return fail("%s is not a directory", remotePath);
    out.append(describeInode(inode, inside.back().data(), inside.back().size()));
    return true;
}

}  // namespace

std::shared_ptr<RemoteSearch> RemoteSearch::open(const char *remotePath) {
    EntryChain entries;
    if (!listPath(remotePath, entries)) return nullptr;
    if (entries.empty()) {
        fail("nothing matches %s", remotePath);
        return nullptr;
    }
    return std::shared_ptr<RemoteSearch>(new RemoteSearch(std::move(entries)));
}
