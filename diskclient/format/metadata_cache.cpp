/*
 * Pairs a list in order of last use with a map from block number to list node, so lookup and
 * eviction need no scan.
 */
#include "format/metadata_cache.h"

#include <algorithm>

namespace qzdc {

void MetadataCache::reset(uint32_t blockSize) {
    where_.clear();
    order_.clear();
    capacity_ = std::max(kLeastBlocks, kBytes / std::max<uint32_t>(blockSize, 1));
}

HeldBlock MetadataCache::find(uint64_t block) {
    auto found = where_.find(block);
    if (found == where_.end()) return nullptr;
    // Splicing relinks the node without invalidating its iterator, so the one where_ holds stays
    // good.
    order_.splice(order_.begin(), order_, found->second);
    return found->second->second;
}

void MetadataCache::keep(uint64_t block, HeldBlock held) {
    if (where_.size() >= capacity_) {
        where_.erase(order_.back().first);
        order_.pop_back();
    }
    order_.emplace_front(block, std::move(held));
    where_.emplace(block, order_.begin());
}

}  // namespace qzdc
