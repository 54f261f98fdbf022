// The classic block map: 12 direct block numbers, then single, double and triple indirect blocks.
#pragma once

#include "format/block_mapping.h"
#include "format/ext_layout.h"

namespace qzdc {

class BlockMap final : public BlockMapping {
public:
    BlockMap(const ExtVolume &volume, const Inode &inode);
    bool find(uint64_t logical, BlockRun &run) override;

private:
    const ExtVolume &volume_;
    uint32_t root_[ext::kBlockMapPointers];
    uint64_t perBlock_;
    CachedBlock level_[3];  // the indirect blocks on the way to the last block found
};

}  // namespace qzdc
