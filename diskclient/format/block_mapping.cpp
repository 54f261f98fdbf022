/*
 * Chooses between the two lookups once, when the mapping is made; a BlockMap keeps a reference to
 * the volume, which must outlive it.
 */
#include "format/block_mapping.h"

#include "format/block_map.h"
#include "format/extent_map.h"

namespace qzdc {

std::unique_ptr<BlockMapping> makeBlockMapping(const ExtVolume &volume, const Inode &inode) {
    if (inode.hasExtents()) return std::make_unique<ExtentMap>(volume, inode);
    return std::make_unique<BlockMap>(volume, inode);
}

}  // namespace qzdc
