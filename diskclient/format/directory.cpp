#include "format/directory.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "format/directory_block.h"
#include "format/ext_layout.h"
#include "format/file_reader.h"
#include "format/htree.h"
#include "format/little_endian.h"
#include "io/last_error.h"

namespace qzdc {

namespace {

// The most bytes of a directory fetched in one read.
const uint64_t kDirectoryReadBytes = 65536;

void forEachInlineEntry(const ExtVolume &volume, const Inode &directory,
                        const std::function<bool(const DirEntry &)> &visit, FirstFailure &damage) {
    // The block area starts with the parent's inode number, then holds entries; the attribute's
    // part holds more entries.
    bool stop = false;
    if (!parseEntries(directory.block + ext::kInlineDirParentSize, sizeof directory.block - ext::kInlineDirParentSize, volume.direntsHaveFileType(),
                      directory.number, visit, stop))
        damage.keep();
    if (stop || directory.inlineTail.empty()) return;
    if (!parseEntries(directory.inlineTail.data(), directory.inlineTail.size(), volume.direntsHaveFileType(),
                      directory.number, visit, stop))
        damage.keep();
}

// Calls onRun(run, first, end) for each mapped run among a directory's first `blocks` logical
// blocks, in order, until stop is set. A block the map cannot place is damage; it and a hole hold
// no entries.
template <class OnRun>
void forEachMappedRun(FileReader &reader, uint64_t blocks, FirstFailure &damage, const bool &stop, OnRun &&onRun) {
    for (uint64_t logical = 0; logical < blocks && !stop;) {
        BlockRun run;
        bool mapped = reader.runAt(logical, run);
        uint64_t runEnd = std::min(blocks, std::max(run.first + run.count, logical + 1));
        if (!mapped) damage.keep();
        if (mapped && run.mapped) onRun(run, logical, runEnd);
        logical = runEnd;
    }
}

void forEachBlockEntry(const ExtVolume &volume, const Inode &directory,
                       const std::function<bool(const DirEntry &)> &visit, FirstFailure &damage) {
    const uint64_t blockSize = volume.blockSize();
    // A directory cannot hold more blocks than its file system has: this bounds the walk.
    uint64_t blocks = std::min<uint64_t>((directory.size + blockSize - 1) / blockSize, volume.blockCount());
    FileReader reader(volume, directory);
    // Contiguous blocks are fetched together, a few at a time.
    const uint64_t perRead = std::min<uint64_t>(std::max<uint64_t>(kDirectoryReadBytes / blockSize, 1), blocks);
    std::unique_ptr<uint8_t[]> buffer;
    bool stop = false;
    forEachMappedRun(reader, blocks, damage, stop, [&](const BlockRun &run, uint64_t logical, uint64_t runEnd) {
        if (!buffer) buffer.reset(new uint8_t[perRead * blockSize]);
        while (logical < runEnd && !stop) {
            uint64_t count = std::min(runEnd - logical, perRead);
            int64_t got = reader.readAt(logical * blockSize, buffer.get(), static_cast<size_t>(count * blockSize));
            if (got < 0 && count > 1) {  // a block that cannot be read: pass over that one alone
                count = 1;
                got = reader.readAt(logical * blockSize, buffer.get(), static_cast<size_t>(blockSize));
            }
            if (got < 0) damage.keep();
            for (uint64_t i = 0; i < count && !stop && got > static_cast<int64_t>(i * blockSize); ++i) {
                uint8_t *bytes = buffer.get() + i * blockSize;
                const uint64_t block = logical + i;
                size_t entryBytes = static_cast<size_t>(std::min<uint64_t>(blockSize, static_cast<uint64_t>(got) - i * blockSize));
                // A block whose checksum fails holds no entries this listing can trust.
                if ((entryBytes == blockSize &&
                     !checkDirectoryBlock(volume, directory, block, run.physical + (block - run.first), bytes, entryBytes)) ||
                    !parseEntries(bytes, entryBytes, volume.direntsHaveFileType(), directory.number, visit, stop))
                    damage.keep();
            }
            logical += count;
        }
    });
}

}  // namespace

bool forEachEntry(const ExtVolume &volume, const Inode &directory, const std::function<bool(const DirEntry &)> &visit) {
    if (!directory.isDirectory()) return fail("inode %u is not a directory", directory.number);
    FirstFailure damage;
    if (directory.hasInlineData())
        forEachInlineEntry(volume, directory, visit, damage);
    else
        forEachBlockEntry(volume, directory, visit, damage);
    return damage.restore();
}

namespace {

// The most blocks of a directory that a lookup without its index reads through the volume's kept
// blocks (most such directories have one); a larger one is read as a listing reads it, in long
// runs, and not kept.
const uint64_t kKeptDirectoryBlocks = 8;

bool fitsKeptBlocks(const ExtVolume &volume, const Inode &directory) {
    const uint64_t blockSize = volume.blockSize();
    return directory.isDirectory() && !directory.hasInlineData() && directory.size % blockSize == 0 &&
           directory.size / blockSize <= kKeptDirectoryBlocks;
}

// forEachBlockEntry over a directory that fitsKeptBlocks, each block taken from the volume's kept
// blocks: the same entries, the same damage passed over.
template <class Visit>
bool forEachKeptEntry(const ExtVolume &volume, const Inode &directory, Visit &&visit) {
    const uint64_t blocks = std::min<uint64_t>(directory.size / volume.blockSize(), volume.blockCount());
    FileReader reader(volume, directory);
    FirstFailure damage;
    bool stop = false;
    forEachMappedRun(reader, blocks, damage, stop, [&](const BlockRun &run, uint64_t logical, uint64_t runEnd) {
        for (; logical < runEnd && !stop; ++logical) {
            size_t entryBytes = 0;
            HeldBlock block = keptDirectoryBlock(volume, directory, logical, run.physical + (logical - run.first), entryBytes);
            if (!block || !parseKeptEntries(*block, entryBytes, volume.direntsHaveFileType(), directory.number, visit, stop))
                damage.keep();
        }
    });
    return damage.restore();
}

}  // namespace

bool findEntry(const ExtVolume &volume, const Inode &directory, const std::string &name, uint32_t &number) {
    number = 0;
    // The index answers quickly when it finds the name. Any other answer (absent, no usable index,
    // a damaged one) is checked against every entry, so that a stale or damaged index hides no name.
    if (findIndexedEntry(volume, directory, name, number) == IndexAnswer::Found) return true;
    number = 0;
    auto visit = [&](const DirEntry &e) {
        if (!isNamed(e, name)) return true;
        number = e.inode;
        return false;
    };
    bool whole = fitsKeptBlocks(volume, directory) ? forEachKeptEntry(volume, directory, visit)
                                                   : forEachEntry(volume, directory, visit);
    if (number != 0) return true;
    if (whole) return fail("no such file or directory: %s", name.c_str());
    return fail("no such file or directory: %s (its directory is damaged: %s)", name.c_str(),
                std::string(lastErrorText()).c_str());
}

bool resolvePath(const ExtVolume &volume, const std::string *names, size_t count, Inode &inode) {
    if (!volume.readInode(ext::kRootInode, inode)) return false;
    for (size_t i = 0; i < count; ++i) {
        if (!inode.isDirectory()) return fail("not a directory on the way to %s", names[i].c_str());
        uint32_t number = 0;
        if (!findEntry(volume, inode, names[i], number) || !volume.readInode(number, inode)) return false;
    }
    return true;
}

}  // namespace qzdc
