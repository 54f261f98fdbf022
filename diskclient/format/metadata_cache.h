// Metadata blocks of one mounted volume (directory and hash index blocks, extent tree and
// indirect blocks, inode-table blocks), kept as they were read, with the last check each passed,
// so that a run of lookups on the volume reads and checks each block once.
//
// The blocks are only as current as the source under the volume: the volume empties its cache at
// every mount (a journal's replay mounts again, over the replayed blocks), and a kept volume whose
// image changed is never used again (see service/mounted_volume.h). The cache holds at most
// kBytes of blocks (at least kLeastBlocks), the one used longest ago leaving first; a block handed
// out stays valid for its holder after the cache let it go. Like the volume, it serves one user
// at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qzdc {

// What a check of a block depends on besides the block's bytes: its kind, a detail of the kind's
// own, and the inode that owns the block (whose number and generation seed its checksum). Two
// checks with the same proof answer the same for the same bytes.
enum class CheckKind : uint8_t { None, ExtentNode, DirectoryBlock };
struct CheckProof {
    CheckKind kind = CheckKind::None;
    uint8_t detail = 0;
    uint32_t owner = 0;
    uint32_t generation = 0;
    bool operator==(const CheckProof &other) const {
        return kind == other.kind && detail == other.detail && owner == other.owner && generation == other.generation;
    }
};

struct MetadataBlock {
    explicit MetadataBlock(size_t size) : bytes(new uint8_t[size]) {}
    std::unique_ptr<uint8_t[]> bytes;
    CheckProof passed;  // the check the bytes passed last
    // In an inode-table block: which records passed their checksum (empty until one is checked).
    std::vector<bool> recordsPassed;
    // In a directory block: how many of its first bytes hold only sound records (0: not checked),
    // and where the entries in use among them start.
    size_t entriesChecked = 0;
    std::vector<uint16_t> entryStarts;
};
using HeldBlock = std::shared_ptr<MetadataBlock>;

class MetadataCache {
public:
    static constexpr size_t kBytes = size_t(1) << 20;
    static constexpr size_t kLeastBlocks = 16;

    // Forgets every block; blocks from now on are `blockSize` bytes.
    void reset(uint32_t blockSize);
    size_t capacity() const { return capacity_; }
    size_t blocks() const { return where_.size(); }

    // The kept block `block`, now the one used last; null when it is not kept.
    HeldBlock find(uint64_t block);
    // Keeps `held` as block `block` (not kept yet), letting the block used longest ago go when
    // the cache is full.
    void keep(uint64_t block, HeldBlock held);

private:
    using Order = std::list<std::pair<uint64_t, HeldBlock>>;  // the block used last first
    Order order_;
    std::unordered_map<uint64_t, Order::iterator> where_;
    size_t capacity_ = kLeastBlocks;
};

}  // namespace qzdc
