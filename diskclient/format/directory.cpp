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

bool parseEntries(const uint8_t *data, size_t length, bool fileTypes, uint32_t number,
                  const std::function<bool(const DirEntry &)> &visit, bool &stop) {
    size_t at = 0;
    while (at < length) {
        if (length - at < ext::kDirEntryHeaderSize)
            return fail("directory %u: entry at byte %u runs past its block of %u bytes", number, static_cast<unsigned>(at),
                        static_cast<unsigned>(length));
        const uint8_t *e = data + at;
        uint32_t inode = load32(e + ext::kDirEntryInode);
        uint32_t recordLength = load16(e + ext::kDirEntryRecordLength);
        // 64 KiB blocks store a record of the whole block as 0 or 65535.
        if (length == ext::kDirMaxRecordLength && at == 0 && (recordLength == 0 || recordLength == 65535))
            recordLength = ext::kDirMaxRecordLength;
        size_t nameLength = fileTypes ? e[ext::kDirEntryNameLength] : load16(e + ext::kDirEntryNameLength);
        if (recordLength < ext::kDirEntryHeaderSize || recordLength % 4 != 0 || recordLength > length - at)
            return fail("directory %u: record length %u at byte %u is invalid", number, recordLength,
                        static_cast<unsigned>(at));
        if (ext::kDirEntryName + nameLength > recordLength)
            return fail("directory %u: name of %u bytes at byte %u runs past its record of %u", number,
                        static_cast<unsigned>(nameLength), static_cast<unsigned>(at), recordLength);
        if (inode != 0 && nameLength > 0) {
            DirEntry entry{inode, reinterpret_cast<const char *>(e + ext::kDirEntryName), nameLength};
            if (!visit(entry)) {
                stop = true;
                return true;
            }
        }
        at += recordLength;
    }
    return true;
}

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
    for (uint64_t logical = 0; logical < blocks && !stop;) {
        BlockRun run;
        bool mapped = reader.runAt(logical, run);
        uint64_t runEnd = std::min(blocks, std::max(run.first + run.count, logical + 1));
        if (!mapped) damage.keep();
        if (!mapped || !run.mapped) {  // what the damage covers, or a hole: no entries
            logical = runEnd;
            continue;
        }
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
    }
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

bool findEntry(const ExtVolume &volume, const Inode &directory, const std::string &name, uint32_t &number) {
    number = 0;
    // The index answers quickly when it finds the name. Any other answer (absent, no usable index,
    // a damaged one) is checked against every entry, so that a stale or damaged index hides no name.
    if (findIndexedEntry(volume, directory, name, number) == IndexAnswer::Found) return true;
    number = 0;
    bool whole = forEachEntry(volume, directory, [&](const DirEntry &e) {
        if (e.nameLength != name.size() || std::memcmp(e.name, name.data(), name.size()) != 0) return true;
        number = e.inode;
        return false;
    });
    if (number != 0) return true;
    if (whole) return fail("no such file or directory: %s", name.c_str());
    return fail("no such file or directory: %s (its directory is damaged: %s)", name.c_str(),
                std::string(lastErrorText()).c_str());
}

bool resolvePath(const ExtVolume &volume, const std::vector<std::string> &names, Inode &inode) {
    if (!volume.readInode(ext::kRootInode, inode)) return false;
    for (const std::string &name : names) {
        if (!inode.isDirectory()) return fail("not a directory on the way to %s", name.c_str());
        uint32_t number = 0;
        if (!findEntry(volume, inode, name, number) || !volume.readInode(number, inode)) return false;
    }
    return true;
}

}  // namespace qzdc
