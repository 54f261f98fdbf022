// Reads the bytes of one inode at any offset: through its block mapping (holes as zeros), or from
// its inline data. It keeps the run found last, so sequential reads ask the mapping only when they
// cross into the next run, and each run is fetched with one read of the volume.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "format/block_map.h"
#include "format/block_mapping.h"
#include "format/ext_inode.h"
#include "format/ext_volume.h"
#include "format/extent_map.h"

namespace qzdc {

class FileReader {
public:
    // The volume must outlive the reader.
    FileReader(const ExtVolume &volume, const Inode &inode);
    FileReader(const FileReader &) = delete;
    FileReader &operator=(const FileReader &) = delete;

    uint64_t size() const { return size_; }
    // Up to length bytes at offset, fewer at the end of the file: the number read, or -1 (with the
    // reason) when the mapping is corrupt or the volume cannot be read.
    int64_t readAt(uint64_t offset, void *buffer, size_t length);
    // The run of logical blocks that holds `logical` (inline data counts as one unmapped run). On
    // a corrupt mapping: false, and `run` covers the blocks the damage leaves unreadable.
    bool runAt(uint64_t logical, BlockRun &run);

private:
    const ExtVolume &volume_;
    uint64_t size_;
    // Inline data: the 60 bytes of the block area followed by the attribute's part; zeros after.
    std::unique_ptr<uint8_t[]> inline_;
    size_t inlineSize_ = 0;
    // The inode's mapping, held in place (a lookup makes a reader for every folder on its way).
    std::optional<ExtentMap> extents_;
    std::optional<BlockMap> blockMap_;
    BlockMapping *mapping_ = nullptr;
    BlockRun run_;
    bool haveRun_ = false;
};

}  // namespace qzdc
