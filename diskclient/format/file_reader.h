// Reads the bytes of one inode at any offset: through its block mapping (holes as zeros), or from
// its inline data. It keeps the run found last, so sequential reads ask the mapping only when they
// cross into the next run, and each run is fetched with one read of the volume.
#pragma once

#include <algorithm>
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
    // reason) when the mapping is corrupt or the volume cannot be read. A read inside the mapped run
    // found last (nearly every read of a file read in order) is one read of the volume, defined here
    // so that the caller joins it with its own (see ExtVolume::readBytes).
    int64_t readAt(uint64_t offset, void *buffer, size_t length) {
        if (haveRun_ && run_.mapped && length > 0 && offset < size_ && length <= size_ - offset) {
            const uint64_t blockSize = volume_.blockSize();
            const uint64_t logical = offset / blockSize, inBlock = offset % blockSize;
            if (logical >= run_.first && logical - run_.first < run_.count &&
                length <= std::min<uint64_t>(run_.first + run_.count - logical, kRunBytesCap) * blockSize - inBlock) {
                const uint64_t at = (run_.physical + (logical - run_.first)) * blockSize + inBlock;
                return volume_.readBytes(at, buffer, length) ? static_cast<int64_t>(length) : -1;
            }
        }
        return readRuns(offset, buffer, length);
    }
    // The run of logical blocks that holds `logical` (inline data counts as one unmapped run). On
    // a corrupt mapping: false, and `run` covers the blocks the damage leaves unreadable.
    bool runAt(uint64_t logical, BlockRun &run);

private:
    // Blocks of a run counted at most, so that their bytes cannot overflow.
    static constexpr uint64_t kRunBytesCap = uint64_t(1) << 40;
    // Any read, run by run.
    int64_t readRuns(uint64_t offset, void *buffer, size_t length);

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
