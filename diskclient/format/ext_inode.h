// One inode, decoded from its on-disk record: type, size, time, and where its data is (the
// 60-byte block area, holding a block map, an extent tree root or inline data).
#pragma once

#include <cstdint>
#include <vector>

namespace qzdc {

struct Inode {
    uint32_t number = 0;
    uint16_t mode = 0;
    uint32_t flags = 0;
    uint64_t size = 0;
    int64_t mtime = 0;  // seconds since 1970, with the extra epoch bits of large inodes
    uint32_t generation = 0;  // seeds the checksums of the blocks the inode owns
    uint8_t block[60] = {};
    // Inline data: the bytes after the block area, from the "system.data" attribute.
    std::vector<uint8_t> inlineTail;

    bool isDirectory() const;
    bool isRegular() const;
    bool isSymlink() const;
    bool hasExtents() const;
    bool hasInlineData() const;
};

// Decodes a record of recordSize bytes. False (with the reason) when its extra fields or its
// attribute area are inconsistent.
bool decodeInode(uint32_t number, const uint8_t *record, uint32_t recordSize, Inode &inode);

}  // namespace qzdc
