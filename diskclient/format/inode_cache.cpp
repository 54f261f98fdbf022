#include "format/inode_cache.h"

#include <algorithm>

#include "io/last_error.h"

namespace qzdc {

const uint8_t *InodeCache::blockBytes(uint64_t block) {
    const uint64_t blockSize = volume_.blockSize();
    for (const Slot &slot : slots_)
        if (block - slot.first < slot.count) return slot.bytes.data() + (block - slot.first) * blockSize;

    // A stretch never reaches past the file system's last block.
    if (block >= volume_.blockCount())
        return failWith(nullptr, "block %llu lies outside the file system", static_cast<unsigned long long>(block));
    // Forward, a little past the stretch read last (inodes in number order skip the ones that
    // other directories use): read a whole stretch.
    const uint64_t stretch = std::max<uint64_t>(kReadAheadBytes / blockSize, 1);
    uint64_t count = 1;
    if (nextBlock_ != UINT64_MAX && block >= nextBlock_ && block - nextBlock_ < stretch)
        count = std::min<uint64_t>(stretch, volume_.blockCount() - block);
    Slot &slot = slots_[oldest_];
    oldest_ = (oldest_ + 1) % kSlots;
    slot.count = 0;  // a failed read must not leave the old bytes under the new block number
    slot.bytes.resize(static_cast<size_t>(count * blockSize));
    if (!volume_.readBytes(block * blockSize, slot.bytes.data(), slot.bytes.size())) return nullptr;
    slot.first = block;
    slot.count = count;
    nextBlock_ = block + count;
    return slot.bytes.data();
}

bool InodeCache::readInode(uint32_t number, Inode &inode) {
    uint64_t block = 0;
    uint32_t offset = 0;
    if (!volume_.locateInode(number, block, offset)) return false;
    const uint8_t *bytes = blockBytes(block);
    if (!bytes) return false;
    return volume_.decodeRecord(number, bytes + offset, block, inode);
}

}  // namespace qzdc
