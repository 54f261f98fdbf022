// Where a file's logical blocks lie on the volume. A lookup answers a whole run of logical blocks
// that are either contiguous on disk or a hole, so that a reader can fetch the run in one read and
// come back only when it leaves it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "format/ext_inode.h"
#include "format/ext_volume.h"

namespace qzdc {

struct BlockRun {
    uint64_t first = 0;     // first logical block of the run
    uint64_t count = 0;     // at least 1
    uint64_t physical = 0;  // block of `first` on the volume, when mapped
    bool mapped = false;    // false: a hole (or unwritten extent), read as zeros
};

// Logical block numbers are 32-bit in every format; everything from here on is a hole.
const uint64_t kLogicalBlockLimit = 1ull << 32;

class BlockMapping {
public:
    virtual ~BlockMapping() = default;
    // The run that holds logical block `logical`. False (with the reason) on a corrupt mapping;
    // `run` then names the logical blocks that the damage leaves unreadable (`logical` among them),
    // so that a reader that can do without them knows where to go on.
    virtual bool find(uint64_t logical, BlockRun &run) = 0;
};

// One block of mapping metadata, held while lookups keep needing it; it comes from the volume's
// kept blocks, so that the next file opened on the volume finds it there too.
class CachedBlock {
public:
    bool load(const ExtVolume &volume, uint64_t block) {
        return load(volume, block, CheckProof(), [](const uint8_t *) { return true; });
    }
    // A block not yet checked as `proof` names must also pass `check` (its checksum, say), else it
    // is not held.
    template <class Check>
    bool load(const ExtVolume &volume, uint64_t block, const CheckProof &proof, Check check) {
        if (held_ && block_ == block) return true;
        held_ = volume.metadataBlock(block, proof, check);
        block_ = block;
        return held_ != nullptr;
    }
    const uint8_t *data() const { return held_->bytes.get(); }

private:
    HeldBlock held_;
    uint64_t block_ = 0;
};

}  // namespace qzdc
