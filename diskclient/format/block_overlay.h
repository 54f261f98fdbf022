// Blocks of a volume as a replayed journal left them, kept in memory in place of the blocks on
// disk, and a source that reads the volume through them. Nothing is ever written to the disk.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "io/byte_source.h"

namespace qzdc {

class BlockOverlay {
public:
    explicit BlockOverlay(uint32_t blockSize) : blockSize_(blockSize) {}

    uint32_t blockSize() const { return blockSize_; }
    size_t blocks() const { return where_.size(); }
    bool empty() const { return where_.empty(); }

    // Takes blockSize bytes as the new content of `block` (a later put of the same block replaces
    // it, so memory grows with distinct blocks only).
    void put(uint64_t block, const uint8_t *data);
    // The content of `block`, or null when the overlay does not replace it.
    const uint8_t *find(uint64_t block) const;
    // Copies the replaced blocks over the bytes [offset, offset + length) of `buffer`, which holds
    // those bytes as they are on disk.
    void patch(uint64_t offset, uint8_t *buffer, size_t length) const;

private:
    uint32_t blockSize_;
    std::map<uint64_t, size_t> where_;  // block -> its index in store_
    std::vector<uint8_t> store_;
};

// A volume read through an overlay: the disk's bytes, with the replaced blocks in their place.
class OverlaySource final : public ByteSource {
public:
    OverlaySource(const ByteSource &base, const BlockOverlay &overlay) : base_(base), overlay_(overlay) {}
    uint64_t size() const override { return base_.size(); }
    bool readAt(uint64_t offset, void *buffer, size_t length) const override {
        if (!base_.readAt(offset, buffer, length)) return false;
        overlay_.patch(offset, static_cast<uint8_t *>(buffer), length);
        return true;
    }

private:
    const ByteSource &base_;
    const BlockOverlay &overlay_;
};

}  // namespace qzdc
