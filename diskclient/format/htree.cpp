#include "format/htree.h"

#include <cstring>

#include "format/dir_hash.h"
#include "format/directory.h"
#include "format/directory_block.h"
#include "format/ext_layout.h"
#include "format/file_reader.h"
#include "format/little_endian.h"
#include "io/last_error.h"

namespace qzdc {

namespace {

const unsigned kMaxIndirectLevels = 3;

// An index node: (hash, block) pairs; the first pair's hash field holds limit and count.
struct IndexNode {
    const uint8_t *entries;
    uint16_t count;
    uint32_t hash(uint16_t i) const { return i == 0 ? 0 : load32(entries + size_t(ext::kDxEntrySize) * i + ext::kDxEntryHash); }
    uint32_t block(uint16_t i) const { return load32(entries + size_t(ext::kDxEntrySize) * i + ext::kDxEntryBlock); }
};

bool readNode(const uint8_t *block, size_t blockSize, size_t at, IndexNode &node) {
    if (at + ext::kDxEntrySize > blockSize) return false;
    uint16_t limit = load16(block + at + ext::kDxLimit);
    node.entries = block + at;
    node.count = load16(block + at + ext::kDxCount);
    return node.count >= 1 && node.count <= limit && limit <= (blockSize - at) / ext::kDxEntrySize;
}

// The last entry whose hash is at most `hash`, by halving: the index keeps its entries in hash
// order (the first entry stands for the lowest hashes).
uint16_t choose(const IndexNode &node, uint32_t hash) {
    uint16_t low = 1, high = node.count;  // the first entry past the answer lies in [low, high]
    while (low < high) {
        uint16_t middle = static_cast<uint16_t>(low + (high - low) / 2);
        if (node.hash(middle) <= hash)
            low = static_cast<uint16_t>(middle + 1);
        else
            high = middle;
    }
    return static_cast<uint16_t>(low - 1);
}

}  // namespace

IndexAnswer findIndexedEntry(const ExtVolume &volume, const Inode &directory, const std::string &name, uint32_t &number) {
    if (!volume.indexesDirectories() || !(directory.flags & ext::kFlagIndex) || directory.hasInlineData())
        return IndexAnswer::Unusable;
    const uint32_t blockSize = volume.blockSize();
    const uint64_t blocks = directory.size / blockSize;
    FileReader reader(volume, directory);
    // Block `logical` from the volume's kept blocks, checked; `entryBytes` is how much of a leaf
    // holds entries.
    auto readDirBlock = [&](uint64_t logical, HeldBlock &into, size_t &entryBytes) {
        if (logical >= blocks) return fail("directory %u: index points past its end", directory.number);
        BlockRun run;
        if (!reader.runAt(logical, run) || !run.mapped) return fail("directory %u: cannot read its index", directory.number);
        into = keptDirectoryBlock(volume, directory, logical, run.physical + (logical - run.first), entryBytes);
        return into != nullptr;
    };

    // One frame per level, from the root down: its block, its entries, and the entry followed.
    struct Frame {
        HeldBlock block;
        IndexNode node{};
        uint16_t at = 0;
    };
    Frame frames[kMaxIndirectLevels];
    size_t entryBytes = 0;
    if (!readDirBlock(0, frames[0].block, entryBytes)) return IndexAnswer::Corrupt;
    const uint8_t *root = frames[0].block->bytes.get();
    const uint8_t *info = root + ext::kDxRootInfo;
    uint8_t version = info[ext::kDxRootHashVersion];
    uint8_t infoLength = info[ext::kDxRootInfoLength];
    uint8_t levels = info[ext::kDxRootIndirectLevels];
    if (load32(info + ext::kDxRootReservedZero) != 0 || infoLength != 8 || version > 2 || levels >= kMaxIndirectLevels)
        return IndexAnswer::Unusable;
    uint32_t hash = dirHash(static_cast<DirHash>(version), volume.hashesUnsignedBytes(), volume.hashSeed(), name.data(),
                            name.size());
    if (!readNode(root, blockSize, ext::kDxRootInfo + infoLength, frames[0].node))
        return IndexAnswer::Unusable;
    frames[0].at = choose(frames[0].node, hash);
    // Reads the nodes below frame `from`, each along the entry chosen in the one above (by the hash,
    // or the first entry when following a continuation).
    auto descend = [&](size_t from, bool byHash) {
        for (size_t level = from + 1; level <= levels; ++level) {
            Frame &above = frames[level - 1];
            Frame &frame = frames[level];
            if (!readDirBlock(above.node.block(above.at), frame.block, entryBytes)) return false;
            if (!readNode(frame.block->bytes.get(), blockSize, ext::kDxNodeEntries, frame.node))
                return fail("directory %u: index node is corrupt", directory.number);
            frame.at = byHash ? choose(frame.node, hash) : 0;
        }
        return true;
    };
    if (!descend(0, true)) return IndexAnswer::Corrupt;

    HeldBlock leaf;
    // A sound index leads to each leaf once: more leaves than blocks means it loops.
    for (uint64_t visited = 0;; ++visited) {
        if (visited == blocks) return failWith(IndexAnswer::Corrupt, "directory %u: index loops", directory.number);
        const Frame &bottom = frames[levels];
        if (!readDirBlock(bottom.node.block(bottom.at), leaf, entryBytes)) return IndexAnswer::Corrupt;
        bool stop = false;
        bool ok = parseKeptEntries(*leaf, entryBytes, volume.direntsHaveFileType(), directory.number,
                               [&](const DirEntry &e) {
                                   if (!isNamed(e, name)) return true;
                                   number = e.inode;
                                   return false;
                               },
                               stop);
        if (!ok) return IndexAnswer::Corrupt;
        if (stop) return IndexAnswer::Found;
        // Names of one hash may continue into the next leaf, whose index hash is then the same
        // with the lowest bit set; the next leaf may lie under the next node of any level above.
        size_t level = levels;
        while (++frames[level].at >= frames[level].node.count) {
            if (level == 0) return IndexAnswer::Absent;
            --level;
        }
        if ((frames[level].node.hash(frames[level].at) & ~1u) != hash) return IndexAnswer::Absent;
        if (!descend(level, false)) return IndexAnswer::Corrupt;
    }
}

}  // namespace qzdc
