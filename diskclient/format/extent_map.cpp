#include "format/extent_map.h"

#include <cstring>

#include "format/ext_layout.h"
#include "format/little_endian.h"
#include "io/last_error.h"

namespace qzdc {

ExtentMap::ExtentMap(const ExtVolume &volume, const Inode &inode)
    : volume_(volume),
      inode_(inode.number),
      generation_(inode.generation) {
    std::memcpy(root_, inode.block, sizeof root_);
}

// Each step goes one level down (the depth of a child must be its parent's less one), so a
// lookup visits at most kExtentMaxDepth + 1 nodes and no loop can form. A damaged node makes the
// part of the file it covers unreadable; a damaged extent only its own blocks.
bool ExtentMap::find(uint64_t logical, BlockRun &run) {
    run = BlockRun();
    run.first = logical;
    if (logical >= kLogicalBlockLimit) {
        run.count = kLogicalBlockLimit;
        return true;
    }
    const uint8_t *node = root_;
    uint64_t nodeSize = sizeof root_;
    uint64_t end = kLogicalBlockLimit;  // where the subtree being searched stops covering
    int expectedDepth = -1;
    // Set before every check that can fail: a failed lookup still tells the reader how far the
    // damage reaches (the blocks the failing node covers), so that it can go on after them.
    auto unreadable = [&](uint64_t first, uint64_t last) {
        run.first = first;
        run.count = last > first ? last - first : 1;
    };
    for (unsigned level = 0;; ++level) {
        unreadable(logical, end);
        uint16_t entries = load16(node + ext::kExtentHeaderEntries);
        uint16_t capacity = load16(node + ext::kExtentHeaderMax);
        uint16_t depth = load16(node + ext::kExtentHeaderDepth);
        uint16_t magic = load16(node + ext::kExtentHeaderMagic);
        if (magic != ext::kExtentMagic) return fail("extent node without its magic number (found 0x%04x)", magic);
        if (capacity > (nodeSize - ext::kExtentHeaderSize) / ext::kExtentEntrySize || entries > capacity)
            return fail("extent node holds more entries than fit (%u entries, room for %u, %llu bytes)", entries, capacity,
                        static_cast<unsigned long long>(nodeSize));
        if (expectedDepth < 0 ? depth > ext::kExtentMaxDepth : depth != expectedDepth)
            return fail("extent tree depth %u is invalid", depth);
        const uint8_t *entry = node + ext::kExtentHeaderSize;

        if (depth == 0) {
            uint64_t previousEnd = 0;
            for (uint16_t i = 0; i < entries; ++i, entry += ext::kExtentEntrySize) {
                uint64_t start = load32(entry + ext::kExtentFirstBlock);
                uint64_t length = load16(entry + ext::kExtentLength);
                bool unwritten = length > ext::kExtentInitMaxLength;
                if (unwritten) length -= ext::kExtentInitMaxLength;
                uint64_t physical = (static_cast<uint64_t>(load16(entry + ext::kExtentStartHi)) << 32) | load32(entry + ext::kExtentStartLo);
                if (length == 0) continue;  // maps nothing
                if (start < previousEnd)
                    return fail("extents out of order: one at logical block %llu follows one that ends at %llu",
                                static_cast<unsigned long long>(start), static_cast<unsigned long long>(previousEnd));
                previousEnd = start + length;
                if (logical < start) {  // a hole up to this extent
                    run.count = start - logical;
                    return true;
                }
                if (logical < start + length) {
                    run.first = start;
                    run.count = length;
                    if (physical >= volume_.blockCount() || length > volume_.blockCount() - physical)
                        return fail("extent of %llu blocks at block %llu lies outside the file system of %llu blocks",
                                    static_cast<unsigned long long>(length), static_cast<unsigned long long>(physical),
                                    static_cast<unsigned long long>(volume_.blockCount()));
                    run.physical = physical;
                    run.mapped = !unwritten;
                    return true;
                }
            }
            // Past the last extent: a hole to where this leaf's part of the file ends.
            run.count = end > logical ? end - logical : 1;
            return true;
        }

        // Index node: the last entry that starts at or before the block leads to it.
        int chosen = -1;
        for (uint16_t i = 0; i < entries; ++i) {
            const uint8_t *index = entry + size_t(ext::kExtentEntrySize) * i;
            uint64_t start = load32(index + ext::kExtentFirstBlock);
            uint64_t before = i > 0 ? load32(index - ext::kExtentEntrySize + ext::kExtentFirstBlock) : 0;
            if (i > 0 && start <= before)
                return fail("extent index out of order: an entry at logical block %llu follows one at %llu",
                            static_cast<unsigned long long>(start), static_cast<unsigned long long>(before));
            if (start <= logical) chosen = i;
        }
        // The block lies before the first entry (or the node is empty): no child covers it, so it is
        // a hole up to where the first entry starts (or to the end of this node's part of the file).
        if (chosen < 0) {
            run.count = entries ? load32(entry + ext::kExtentFirstBlock) - logical : (end > logical ? end - logical : 1);
            return true;
        }
        // The child covers the blocks from its own start up to the next entry's start.
        const uint8_t *index = entry + size_t(ext::kExtentEntrySize) * size_t(chosen);
        if (chosen + 1 < entries) {
            uint64_t nextStart = load32(index + ext::kExtentEntrySize + ext::kExtentFirstBlock);
            if (nextStart < end) end = nextStart;
        }
        unreadable(logical, end);
        uint64_t child = (static_cast<uint64_t>(load16(index + ext::kExtentIndexLeafHi)) << 32) | load32(index + ext::kExtentIndexLeafLo);
        if (child >= volume_.blockCount())
            return fail("extent node at block %llu lies outside the file system of %llu blocks",
                        static_cast<unsigned long long>(child), static_cast<unsigned long long>(volume_.blockCount()));
        auto checksumMatches = [&](const uint8_t *block) {
            const MetadataChecksums &sums = volume_.checksums();
            return sums.extentBlockMatches(sums.inodeSeed(inode_, generation_), block, volume_.blockSize()) ||
                   fail("extent tree block %llu of inode %u fails its checksum", static_cast<unsigned long long>(child),
                        inode_);
        };
        const CheckProof proof{CheckKind::ExtentNode, 0, inode_, generation_};
        if (!level_[level].load(volume_, child, proof, checksumMatches)) return false;
        node = level_[level].data();
        nodeSize = volume_.blockSize();
        expectedDepth = depth - 1;
    }
}

}  // namespace qzdc
