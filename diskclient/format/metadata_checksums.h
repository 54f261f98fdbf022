// The checksums of ext4 metadata: with metadata_csum a CRC-32C of the superblock, each group
// descriptor, inode, extent tree block and directory block (leaf or hash index node), seeded from
// the volume and, below the superblock, from the inode that owns the structure; with gdt_csum a
// CRC-16 of each group descriptor. Each check answers whether the stored checksum matches.
#pragma once

#include <cstdint>

namespace qzdc {

class MetadataChecksums {
public:
    // From the volume's superblock; with verify false every check passes.
    void configure(const uint8_t *superblock, bool verify);

    bool verifiesMetadata() const { return metadata_; }
    bool verifiesDescriptors() const { return metadata_ || gdtCrc16_; }

    bool superblockMatches(const uint8_t *superblock) const;
    bool descriptorMatches(uint32_t group, const uint8_t *descriptor, uint32_t size) const;
    // Inode records: the checksum covers the whole record, its extra fields included. An all-zero
    // record (an inode never used) passes, as the checker takes it.
    bool inodeMatches(uint32_t number, const uint8_t *record, uint32_t size) const;

    // The seed of the structures an inode owns, from its number and generation.
    uint32_t inodeSeed(uint32_t number, uint32_t generation) const;
    bool extentBlockMatches(uint32_t seed, const uint8_t *block, uint32_t blockSize) const;
    // A directory leaf block ends in a 12-byte record that holds its checksum; one without it fails.
    bool directoryLeafMatches(uint32_t seed, const uint8_t *block, uint32_t blockSize) const;
    // A hash index node (the root or an inner node): `countOffset` is where its (limit, count)
    // pair starts; the checksum follows its `limit` entries.
    bool indexNodeMatches(uint32_t seed, const uint8_t *block, uint32_t blockSize, uint32_t countOffset) const;

private:
    bool metadata_ = false;
    bool gdtCrc16_ = false;
    bool wideDescriptors_ = false;
    uint32_t seed_ = 0;
    uint8_t uuid_[16] = {};
};

}  // namespace qzdc
