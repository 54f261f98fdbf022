#include "service/remote_search.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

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

// What a listing tells of an entry's inode; the kind stays kUnread for one that cannot be read.
const uint16_t kUnread = 0;
struct InodeFacts {
    uint16_t kind = kUnread;
    uint16_t permissions = 0;
    uint32_t mtime = 0;
    uint64_t size = 0;
};

InodeFacts factsOf(const Inode &inode) {
    InodeFacts facts;
    facts.kind = inode.isRegular() ? QZHDC_ENTRY_FILE
                 : inode.isDirectory() ? QZHDC_ENTRY_DIRECTORY
                 : inode.isSymlink()   ? QZHDC_ENTRY_SYMLINK
                                       : QZHDC_ENTRY_OTHER;
    facts.permissions = static_cast<uint16_t>(inode.mode & 07777);
    facts.mtime = inode.mtime < 0 ? 0 : inode.mtime > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(inode.mtime);
    facts.size = inode.size;
    return facts;
}

void describe(const InodeFacts &facts, NvrEntryInfo &info) {
    info.kind = facts.kind;
    info.permissions = facts.permissions;
    info.mtime = facts.mtime;
    info.sizeLow = static_cast<uint32_t>(facts.size);
    info.sizeHigh = static_cast<uint32_t>(facts.size >> 32);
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
    // A listing of the disk says that it is shorter than its table; looking up one volume does not.
    if (wildcard::hasWildcard(pattern) && !disk->table.cutShort.empty())
        fail("%s", disk->table.cutShort.c_str());
    return true;
}

// Sorts keys by their high 32 bits, keeping the order of keys that share them: a pass per byte of
// the high half (passes that would move nothing are left out), linear in the number of keys where
// a comparison sort would take n log n steps.
void sortByHighHalf(std::vector<uint64_t> &keys) {
    std::vector<uint64_t> sorted(keys.size());
    for (unsigned shift = 32; shift < 64; shift += 8) {
        size_t starts[257] = {};
        for (uint64_t key : keys) ++starts[((key >> shift) & 0xFF) + 1];
        if (std::find(starts + 1, starts + 257, keys.size()) != starts + 257) continue;  // one byte value
        for (unsigned i = 1; i <= 256; ++i) starts[i] += starts[i - 1];
        for (uint64_t key : keys) sorted[starts[(key >> shift) & 0xFF]++] = key;
        keys.swap(sorted);
    }
}

// Every entry that can be read, in the order of the directory's blocks; their inodes are read in
// the order of their numbers: a hashed directory holds its entries in hash order, which would jump
// about the inode tables with a read for nearly every entry, where number order walks each table
// forward once. Each entry's record is made when its name is met and completed once the inodes are
// read. A damaged block or an entry whose inode cannot be read is left out, and the reason is left
// as the last error: that of the first entry left out, else the directory's own.
bool listDirectory(const ExtVolume &volume, const Inode &directory, const std::string &pattern,
                   EntryChain &out) {
    // Inode number in the high half, place in the chain in the low half: sorted, these give the
    // inodes in number order.
    std::vector<uint64_t> listed;
    FirstFailure directoryDamage;
    if (!forEachEntry(volume, directory, [&](const DirEntry &e) {
        if ((e.nameLength == 1 && e.name[0] == '.') || (e.nameLength == 2 && e.name[0] == '.' && e.name[1] == '.'))
            return true;
        if (!wildcard::matches(pattern, std::string_view(e.name, e.nameLength))) return true;
        listed.push_back(static_cast<uint64_t>(e.inode) << 32 | out.size());
        NvrEntryInfo &info = out.appendZeroed();
        std::memcpy(info.name, e.name, std::min(e.nameLength, sizeof info.name - 1));
        return true;
    }))
        directoryDamage.keep();

    // The facts land in an array of their own, whose few bytes per entry stay in the processor's
    // caches however the inode order jumps about the directory order; the records are then
    // completed in their own order.
    std::vector<InodeFacts> facts(listed.size());
    sortByHighHalf(listed);
    InodeCache inodes(volume);
    size_t firstLeftOut = facts.size();
    std::string leftOutReason;
    for (uint64_t entry : listed) {
        const uint32_t index = static_cast<uint32_t>(entry);
        Inode inode;
        if (inodes.readInode(static_cast<uint32_t>(entry >> 32), inode)) {
            facts[index] = factsOf(inode);
        } else if (index < firstLeftOut) {
            firstLeftOut = index;
            leftOutReason = lastErrorText();
        }
    }
    for (size_t i = 0; i < facts.size(); ++i) describe(facts[i], out.at(i));
    out.finish();
    if (firstLeftOut < facts.size()) out.keepOnly([](const NvrEntryInfo &info) { return info.kind != kUnread; });
    directoryDamage.restore();
    if (firstLeftOut < facts.size()) fail("%s", leftOutReason.c_str());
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
    NvrEntryInfo info = makeInfo(kUnread, names.back().data(), names.back().size(), 0);
    describe(factsOf(inode), info);
    out.append(info);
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
