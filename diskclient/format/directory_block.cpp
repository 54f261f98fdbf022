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

// How much of a block holds entries: all of it, but for a checked leaf's checksum record.
size_t entryBytesOf(const ExtVolume &volume, const Inode &directory, uint64_t logical, const uint8_t *block) {
    if (!volume.checksums().verifiesMetadata() || indexCountOffset(volume, directory, logical, block) != 0)
        return volume.blockSize();
    return volume.blockSize() - ext::kDirTailSize;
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

HeldBlock keptDirectoryBlock(const ExtVolume &volume, const Inode &directory, uint64_t logical, uint64_t physical,
                             size_t &entryBytes) {
    // The check depends on the owner and on whether the block can be an index node.
    const bool indexed = volume.indexesDirectories() && (directory.flags & ext::kFlagIndex);
    const uint8_t detail = static_cast<uint8_t>((logical == 0 ? 1 : 0) | (indexed ? 2 : 0));
    const CheckProof proof{CheckKind::DirectoryBlock, detail, directory.number, directory.generation};
    HeldBlock held = volume.metadataBlock(physical, proof, [&](const uint8_t *block) {
        return checkDirectoryBlock(volume, directory, logical, physical, block, entryBytes);
    });
    if (held) entryBytes = entryBytesOf(volume, directory, logical, held->bytes.get());
    return held;
}

}  // namespace qzdc
