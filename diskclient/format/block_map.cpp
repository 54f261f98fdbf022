#include "format/block_map.h"

#include "format/ext_layout.h"
#include "format/little_endian.h"
#include "io/last_error.h"

namespace qzdc {

BlockMap::BlockMap(const ExtVolume &volume, const Inode &inode)
    : volume_(volume),
      perBlock_(volume.blockSize() / ext::kBlockPointerSize) {
    for (unsigned i = 0; i < ext::kBlockMapPointers; ++i) root_[i] = load32(inode.block + size_t(ext::kBlockPointerSize) * i);
}

bool BlockMap::find(uint64_t logical, BlockRun &run) {
    run = BlockRun();
    run.first = logical;
    // Which tree holds the block: its root pointer, its depth, and the block's place inside it.
    uint64_t rest = logical;
    uint64_t span = 1;  // logical blocks under one pointer at the current depth
    int depth = 0;
    uint32_t pointer = 0;
    if (rest < ext::kBlockMapDirect) {
        pointer = root_[rest];
    } else {
        rest -= ext::kBlockMapDirect;
        for (depth = 1; depth <= 3; ++depth) {
            span *= perBlock_;
            if (rest < span) break;
            rest -= span;
        }
        // Beyond what the triple-indirect tree (or a 32-bit logical block number) reaches the file holds
        // nothing: a hole to the limit.
        if (depth > 3 || logical >= kLogicalBlockLimit) {
            run.count = logical < kLogicalBlockLimit ? kLogicalBlockLimit - logical : kLogicalBlockLimit;
            return true;
        }
        pointer = root_[ext::kBlockMapDirect + depth - 1];
    }

    // Walk down; a zero pointer is a hole as large as everything under it.
    const uint8_t *leaf = nullptr;
    uint64_t index = 0;  // of the block in the leaf array
    uint64_t leafLength = ext::kBlockMapDirect;
    if (depth == 0) index = rest;
    // span counts the logical blocks under `pointer`, rest is the block's place among them.
    for (int d = depth; d >= 1; --d) {
        run.count = span - rest;  // a hole, or what a damaged pointer leaves unreadable
        if (pointer == 0) return true;
        if (pointer >= volume_.blockCount())
            return fail("indirect block %u lies outside the file system of %llu blocks", pointer,
                        static_cast<unsigned long long>(volume_.blockCount()));
        CachedBlock &cache = level_[depth - d];
        if (!cache.load(volume_, pointer)) return false;
        uint64_t below = span / perBlock_;
        index = rest / below;
        rest %= below;
        span = below;
        leaf = cache.data();
        leafLength = perBlock_;
        pointer = load32(leaf + ext::kBlockPointerSize * index);
    }

    // Extend the run along the leaf array while the blocks stay contiguous (or stay holes).
    auto entry = [&](uint64_t i) -> uint32_t { return leaf ? load32(leaf + ext::kBlockPointerSize * i) : root_[i]; };
    uint32_t start = entry(index);
    uint64_t count = 1;
    while (index + count < leafLength) {
        uint32_t next = entry(index + count);
        if (start == 0 ? next != 0 : next != start + count) break;
        ++count;
    }
    run.count = count;
    if (start != 0) {
        if (start >= volume_.blockCount() || count > volume_.blockCount() - start)
            return fail("data blocks %u-%llu lie outside the file system of %llu blocks", start,
                        static_cast<unsigned long long>(start + count - 1), static_cast<unsigned long long>(volume_.blockCount()));
        run.mapped = true;
        run.physical = start;
    }
    return true;
}

}  // namespace qzdc
