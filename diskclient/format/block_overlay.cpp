/*
 * Keeps the replaced blocks back to back in one buffer, with an ordered map from block number to
 * slot, so a read can be patched by walking just the blocks it touches.
 */
#include "format/block_overlay.h"

#include <algorithm>
#include <cstring>

namespace qzdc {

void BlockOverlay::put(uint64_t block, const uint8_t *data) {
    auto found = where_.find(block);
    if (found != where_.end()) {
        std::memcpy(store_.data() + found->second * blockSize_, data, blockSize_);
        return;
    }
    // Appending may move the buffer, so pointers from an earlier find are then stale.
    size_t index = where_.size();
    store_.insert(store_.end(), data, data + blockSize_);
    where_.emplace(block, index);
}

const uint8_t *BlockOverlay::find(uint64_t block) const {
    auto found = where_.find(block);
    return found == where_.end() ? nullptr : store_.data() + found->second * blockSize_;
}

void BlockOverlay::patch(uint64_t offset, uint8_t *buffer, size_t length) const {
    if (length == 0 || where_.empty()) return;
    const uint64_t end = offset + length;
    for (auto it = where_.lower_bound(offset / blockSize_); it != where_.end(); ++it) {
        uint64_t blockStart = it->first * blockSize_;
        if (blockStart >= end) break;
        // With 1024-byte blocks, 1000 bytes at 1500 take 548 from block 1, then 452 from block 2.
        uint64_t from = std::max(offset, blockStart);
        uint64_t to = std::min(end, blockStart + blockSize_);
        std::memcpy(buffer + (from - offset), store_.data() + it->second * blockSize_ + (from - blockStart),
                    static_cast<size_t>(to - from));
    }
}

}  // namespace qzdc
