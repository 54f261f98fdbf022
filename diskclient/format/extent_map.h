// The extent tree of ext4: a header and up to four entries in the inode, index nodes below it,
// leaves of (logical block, length, physical block) extents.
#pragma once

#include "format/block_mapping.h"
#include "format/ext_layout.h"

namespace qzdc {

class ExtentMap final : public BlockMapping {
public:
    ExtentMap(const ExtVolume &volume, const Inode &inode);
    bool find(uint64_t logical, BlockRun &run) override;

private:
    const ExtVolume &volume_;
    uint32_t inode_;
    uint32_t generation_;
    uint8_t root_[60];
    CachedBlock level_[ext::kExtentMaxDepth];  // one node per depth below the root
};

}  // namespace qzdc
