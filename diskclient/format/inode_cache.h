// Inodes read through the last few stretches of inode table read, kept in memory. A listing asks
// for its entries' inodes in number order, so it reads each table block once instead of making
// one platform read per entry; when the inodes asked for walk forward through the table, the next
// stretch is read in one go.
//
// A cache belongs to one caller on one thread (a listing while it is built) and shares nothing:
// separate searches on separate threads each have their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "format/ext_inode.h"
#include "format/ext_volume.h"

namespace qzdc {

class InodeCache {
public:
    // The volume must outlive the cache.
    explicit InodeCache(const ExtVolume &volume) : volume_(volume) {}

    // As ExtVolume::readInode, from a kept stretch when the inode's block is in one.
    bool readInode(uint32_t number, Inode &inode);

private:
    static constexpr size_t kSlots = 4;
    // The most read at once when walking forward (one block when blocks are larger).
    static constexpr uint32_t kReadAheadBytes = 32768;
    struct Slot {
        uint64_t first = 0;
        uint64_t count = 0;  // blocks held; 0 when the slot is empty
        std::vector<uint8_t> bytes;
    };

    // The bytes of `block`, read into the oldest slot when no slot holds it; null when it cannot
    // be read.
    const uint8_t *blockBytes(uint64_t block);

    const ExtVolume &volume_;
    Slot slots_[kSlots];
    size_t oldest_ = 0;
    uint64_t nextBlock_ = UINT64_MAX;  // the block right after the stretch read last
};

}  // namespace qzdc
