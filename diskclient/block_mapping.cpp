/*
 * Picks an inode's mapping by whether it has extents; the caller owns the result.
 */
#include "block_mapping.h"

#include "block_map.h"
#include "extent_map.h"

std::unique_ptr<BlockMapping> makeBlockMapping(const ExtVolume &volume, const Inode &inode) {
    if (inode.hasExtents()) return std::make_unique<ExtentMap>(volume, inode);
    return std::make_unique<BlockMap>(volume, inode);
}
