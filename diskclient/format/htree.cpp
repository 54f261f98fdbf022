#include "format/htree.h"

#include <cstring>
#include <memory>
#include <vector>

#include "format/dir_hash.h"
#include "format/directory.h"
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
    uint32_t hash(uint16_t i) const { return i == 0 ? 0 : load32(entries + ext::kDxEntrySize * i + ext::kDxEntryHash); }
    uint32_t block(uint16_t i) const { return load32(entries + ext::kDxEntrySize * i + ext::kDxEntryBlock); }
};

bool readNode(const uint8_t *block, size_t blockSize, size_t at, IndexNode &node) {
    if (at + ext::kDxEntrySize > blockSize) return false;
    uint16_t limit = load16(block + at + ext::kDxLimit);
    node.entries = block + at;
    node.count = load16(block + at + ext::kDxCount);
    return node.count >= 1 && node.count <= limit && limit <= (blockSize - at) / ext::kDxEntrySize;
}

// The last entry whose hash is at most `hash`.
uint16_t choose(const IndexNode &node, uint32_t hash) {
    uint16_t chosen = 0;
    for (uint16_t i = 1; i < node.count && node.hash(i) <= hash; ++i) chosen = i;
    return chosen;
}

}  // namespace

IndexAnswer findIndexedEntry(const ExtVolume &volume, const Inode &directory, const std::string &name, uint32_t &number) {
    if (!volume.indexesDirectories() || !(directory.flags & ext::kFlagIndex) || directory.hasInlineData())
        return IndexAnswer::Unusable;
    const uint32_t blockSize = volume.blockSize();
    const uint64_t blocks = directory.size / blockSize;
    FileReader reader(volume, directory);
    std::unique_ptr<uint8_t[]> block(new uint8_t[blockSize]);
    auto readDirBlock = [&](uint64_t logical) {
        if (logical >= blocks) return fail("directory %u: index points past its end", directory.number);
        int64_t got = reader.readAt(logical * blockSize, block.get(), blockSize);
        return got == static_cast<int64_t>(blockSize) || fail("directory %u: cannot read its index", directory.number);
    };

    if (!readDirBlock(0)) return IndexAnswer::Corrupt;
    const uint8_t *info = &block[ext::kDxRootInfo];
    uint8_t version = info[ext::kDxRootHashVersion];
    uint8_t infoLength = info[ext::kDxRootInfoLength];
    uint8_t levels = info[ext::kDxRootIndirectLevels];
    if (load32(info + ext::kDxRootReservedZero) != 0 || infoLength != 8 || version > 2 || levels >= kMaxIndirectLevels)
        return IndexAnswer::Unusable;
    uint32_t hash = dirHash(static_cast<DirHash>(version), volume.hashesUnsignedBytes(), volume.hashSeed(), name.data(),
                            name.size());

    IndexNode node;
    if (!readNode(block.get(), blockSize, ext::kDxRootInfo + infoLength, node)) return IndexAnswer::Unusable;
    for (unsigned level = 0;; ++level) {
        uint16_t chosen = choose(node, hash);
        uint32_t next = node.block(chosen);
        if (level == levels) {
            // A leaf, and the leaves after it that continue the same hash (their index hash has the
            // lowest bit set), as long as this node lists them.
            std::vector<uint32_t> leaves{next};
            for (uint16_t i = chosen + 1; i < node.count && (node.hash(i) & ~1u) == hash && (node.hash(i) & 1u); ++i)
                leaves.push_back(node.block(i));
            for (uint32_t leaf : leaves) {
                if (!readDirBlock(leaf)) return IndexAnswer::Corrupt;
                bool stop = false;
                bool ok = parseEntries(block.get(), blockSize, volume.direntsHaveFileType(), directory.number,
                                       [&](const DirEntry &e) {
                                           if (e.nameLength != name.size() || std::memcmp(e.name, name.data(), name.size()))
                                               return true;
                                           number = e.inode;
                                           return false;
                                       },
                                       stop);
                if (!ok) return IndexAnswer::Corrupt;
                if (stop) return IndexAnswer::Found;
            }
            return IndexAnswer::Absent;
        }
        if (!readDirBlock(next)) return IndexAnswer::Corrupt;
        if (!readNode(block.get(), blockSize, ext::kDxNodeEntries, node))
            return failWith(IndexAnswer::Corrupt, "directory %u: index node is corrupt", directory.number);
    }
}

}  // namespace qzdc
