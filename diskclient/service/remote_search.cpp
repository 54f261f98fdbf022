#include "service/remote_search.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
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

void setKindAndSize(NvrEntryInfo &info, uint16_t kind, uint64_t size) {
    info.kind = kind;
    info.sizeLow = static_cast<uint32_t>(size);
    info.sizeHigh = static_cast<uint32_t>(size >> 32);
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
    setKindAndSize(info, facts.kind, facts.size);
    info.permissions = facts.permissions;
    info.mtime = facts.mtime;
}

bool listDisks(const std::string &pattern, EntryChain &out) {
    std::vector<std::string> disks = configuredDisks();
    for (uint32_t i = 0; i < disks.size(); ++i) {
        std::string name = "hd" + std::to_string(i);
        if (!wildcard::matches(pattern, name)) continue;
        std::unique_ptr<OpenDisk> disk = openDisk(i, disks);
        setKindAndSize(out.appendNamed(name.data(), name.size()), QZHDC_ENTRY_DISK, disk ? disk->file->size() : 0);
    }
    return true;
}

bool listVolumes(uint32_t index, const std::string &pattern, EntryChain &out) {
    std::unique_ptr<OpenDisk> disk = openDisk(index);
    if (!disk || !disk->tableOk) return false;
    for (const Partition &p : disk->table.partitions) {
        std::string name = "p" + std::to_string(p.number);
        if (wildcard::matches(pattern, name))
            setKindAndSize(out.appendNamed(name.data(), name.size()), QZHDC_ENTRY_VOLUME, p.size);
    }
    // A listing of the disk says that it is shorter than its table; looking up one volume does not.
    if (wildcard::hasWildcard(pattern) && !disk->table.cutShort.empty())
        fail("%s", disk->table.cutShort.c_str());
    return true;
}

// Sorts keys by their high 32 bits, keeping the order of keys that share them: a pass per byte of
// the high half (passes that would move nothing are left out), linear in the number of keys where
// a comparison sort would take n log n steps. `spare` is room for the passes.
void sortByHighHalf(std::vector<uint64_t> &keys, std::vector<uint64_t> &spare) {
    spare.resize(keys.size());
    for (unsigned shift = 32; shift < 64; shift += 8) {
        size_t starts[257] = {};
        for (uint64_t key : keys) ++starts[((key >> shift) & 0xFF) + 1];
        if (std::find(starts + 1, starts + 257, keys.size()) != starts + 257) continue;  // one byte value
        for (unsigned i = 1; i <= 256; ++i) starts[i] += starts[i - 1];
        for (uint64_t key : keys) spare[starts[(key >> shift) & 0xFF]++] = key;
        keys.swap(spare);
    }
}

// The working arrays of a directory listing. When a listing ends they are kept for the next one
// (one set for the process, up to kKeptBytes), so that a large listing does not have the system
// hand out and clear fresh pages for them every time.
struct ListingScratch {
    std::vector<uint64_t> listed, spare;
    std::string names;
    std::vector<uint32_t> nameEnds;
    std::vector<InodeFacts> facts;

    static constexpr size_t kKeptBytes = size_t(16) << 20;
    size_t bytes() const {
        return (listed.capacity() + spare.capacity()) * sizeof(uint64_t) + names.capacity() +
               nameEnds.capacity() * sizeof(uint32_t) + facts.capacity() * sizeof(InodeFacts);
    }
};

std::mutex keptScratchMutex;
std::unique_ptr<ListingScratch> keptScratch;

// The kept set when no other listing has it, else a new one; handed back when the listing ends.
class ScratchLoan {
public:
    ScratchLoan() {
        {
            std::lock_guard<std::mutex> lock(keptScratchMutex);
            scratch_ = std::move(keptScratch);
        }
        if (!scratch_) scratch_.reset(new ListingScratch);
        scratch_->listed.clear();
        scratch_->spare.clear();
        scratch_->names.clear();
        scratch_->nameEnds.clear();
        scratch_->facts.clear();
    }
    ~ScratchLoan() {
        if (scratch_->bytes() > ListingScratch::kKeptBytes) return;
        std::lock_guard<std::mutex> lock(keptScratchMutex);
        if (!keptScratch || keptScratch->bytes() < scratch_->bytes()) keptScratch = std::move(scratch_);
    }
    ScratchLoan(const ScratchLoan &) = delete;
    ScratchLoan &operator=(const ScratchLoan &) = delete;
    ListingScratch &operator*() { return *scratch_; }

private:
    std::unique_ptr<ListingScratch> scratch_;
};

// Every entry that can be read, in the order of the directory's blocks; their inodes are read in
// the order of their numbers: a hashed directory holds its entries in hash order, which would jump
// about the inode tables with a read for nearly every entry, where number order walks each table
// forward once. The names and the inodes' facts are gathered in small arrays first, whose few
// bytes per entry stay in the processor's caches however the inode order jumps about; each record
// is then written once, whole, in chain order. A damaged block or an entry whose inode cannot be
// read is left out, and the reason is left as the last error: that of the first entry left out,
// else the directory's own.
bool listDirectory(const ExtVolume &volume, const Inode &directory, const std::string &pattern,
                   EntryChain &out) {
    ScratchLoan loan;
    ListingScratch &scratch = *loan;
    // Inode number in the high half, place in directory order in the low half: sorted, these give
    // the inodes in number order.
    std::vector<uint64_t> &listed = scratch.listed;
    std::string &names = scratch.names;             // the listed names, back to back
    std::vector<uint32_t> &nameEnds = scratch.nameEnds;  // where each one ends in `names`
    FirstFailure directoryDamage;
    if (!forEachEntry(volume, directory, [&](const DirEntry &e) {
        if ((e.nameLength == 1 && e.name[0] == '.') || (e.nameLength == 2 && e.name[0] == '.' && e.name[1] == '.'))
            return true;
        if (!wildcard::matches(pattern, std::string_view(e.name, e.nameLength))) return true;
        listed.push_back(static_cast<uint64_t>(e.inode) << 32 | listed.size());
        names.append(e.name, e.nameLength);
        nameEnds.push_back(static_cast<uint32_t>(names.size()));
        return true;
    }))
        directoryDamage.keep();

    std::vector<InodeFacts> &facts = scratch.facts;
    facts.resize(listed.size());
    sortByHighHalf(listed, scratch.spare);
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
    for (size_t i = 0, start = 0; i < facts.size(); start = nameEnds[i++]) {
        if (facts[i].kind == kUnread) continue;
        describe(facts[i], out.appendNamed(names.data() + start, nameEnds[i] - start));
    }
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
    describe(factsOf(inode), out.appendNamed(names.back().data(), names.back().size()));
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
