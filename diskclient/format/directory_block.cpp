#include "format/directory_block.h"

#include "format/ext_layout.h"
#include "format/little_endian.h"
#include "io/last_error.h"

namespace qzdc {

namespace {

// Where a hash index block keeps its (limit, count) pair; 0 when the block is a leaf. The root is
// block 0; an inner node is one empty record over the whole block.
uint32_t indexCountOffset(const ExtVolume &volume, const Inode &directory, uint64_t logical, const uint8_t *block) {
    if (!volume.indexesDirectories() || !(directory.flags & ext::kFlagIndex)) return 0;
    if (logical == 0) return ext::kDxRootInfo + block[ext::kDxRootInfo + ext::kDxRootInfoLength];
    uint32_t recordLength = load16(block + ext::kDirEntryRecordLength);
    bool wholeBlock = recordLength == volume.blockSize() ||
                      (volume.blockSize() == ext::kDirMaxRecordLength && (recordLength == 0 || recordLength == 65535));
    return load32(block + ext::kDirEntryInode) == 0 && wholeBlock ? ext::kDxNodeEntries : 0;
}

}  // namespace

bool checkDirectoryBlock(const ExtVolume &volume, const Inode &directory, uint64_t logical, uint64_t physical,
                         const uint8_t *block, size_t &entryBytes) {
    const MetadataChecksums &sums = volume.checksums();
    entryBytes = volume.blockSize();
    if (!sums.verifiesMetadata()) return true;
    uint32_t seed = sums.inodeSeed(directory.number, directory.generation);
    uint32_t countOffset = indexCountOffset(volume, directory, logical, block);
    if (countOffset != 0) {
        return sums.indexNodeMatches(seed, block, volume.blockSize(), countOffset) ||
               fail("hash index block %llu of directory %u fails its checksum", static_cast<unsigned long long>(physical),
                    directory.number);
    }
    entryBytes = volume.blockSize() - ext::kDirTailSize;
    return sums.directoryLeafMatches(seed, block, volume.blockSize()) ||
           fail("directory block %llu of directory %u fails its checksum", static_cast<unsigned long long>(physical),
                directory.number);
}

}  // namespace qzdc
