/*
 * Serves byte ranges of one inode from memory, as zeros, or from the volume. The constructor
 * settles the source, and a null mapping_ marks inline data from then on. readRuns splits a range
 * at run boundaries, asking runAt for each piece; runAt refills the cached run_ that readAt's
 * shortcut in the header also tests, so even reads change the reader's state.
 */
#include "format/file_reader.h"

#include <algorithm>
#include <cstring>

namespace qzdc {

FileReader::FileReader(const ExtVolume &volume, const Inode &inode) : volume_(volume), size_(inode.size) {
    if (inode.hasInlineData()) {
        inlineSize_ = sizeof inode.block + inode.inlineTail.size();
        inline_.reset(new uint8_t[inlineSize_]);
        std::memcpy(inline_.get(), inode.block, sizeof inode.block);
        if (!inode.inlineTail.empty())
            std::memcpy(inline_.get() + sizeof inode.block, inode.inlineTail.data(), inode.inlineTail.size());
    } else if (inode.hasExtents()) {
        // mapping_ points into this object's own optional, so a copied reader would point into the
        // original.
        mapping_ = &extents_.emplace(volume, inode);
    } else {
        mapping_ = &blockMap_.emplace(volume, inode);
    }
}

bool FileReader::runAt(uint64_t logical, BlockRun &run) {
    if (!mapping_) {
        run = BlockRun();
        run.count = kLogicalBlockLimit;
        return true;
    }
    if (!haveRun_ || logical < run_.first || logical - run_.first >= run_.count) {
        // A failed lookup clears haveRun_, so neither readAt's shortcut nor a later call reuses
        // the damaged range.
        haveRun_ = mapping_->find(logical, run_);
    }
    run = run_;
    return haveRun_;
}

int64_t FileReader::readRuns(uint64_t offset, void *buffer, size_t length) {
    if (offset >= size_) return 0;
    if (length > size_ - offset) length = static_cast<size_t>(size_ - offset);
    auto *out = static_cast<uint8_t *>(buffer);
    if (!mapping_) {
        // Past its inline bytes a file reads as zeros (mke2fs stores a file of holes this way).
        size_t stored = offset < inlineSize_ ? std::min(length, static_cast<size_t>(inlineSize_ - offset)) : 0;
        if (stored) std::memcpy(out, inline_.get() + offset, stored);
        std::memset(out + stored, 0, length - stored);
        return static_cast<int64_t>(length);
    }
    const uint64_t blockSize = volume_.blockSize();
    size_t done = 0;
    while (done < length) {
        uint64_t position = offset + done;
        uint64_t logical = position / blockSize;
        BlockRun run;
        if (!runAt(logical, run)) return -1;
        // Bytes from here to the end of the run (capped so that the product cannot overflow).
        uint64_t blocksLeft = std::min<uint64_t>(run.first + run.count - logical, kRunBytesCap);
        uint64_t inBlock = position % blockSize;
        // With 4096-byte blocks, offset 5000 and a run of blocks 0 to 2: logical 1, inBlock 904,
        // so at most 2 * 4096 - 904 = 7288 bytes.
        uint64_t chunk = std::min<uint64_t>(blocksLeft * blockSize - inBlock, length - done);
        if (run.mapped) {
            uint64_t at = (run.physical + (logical - run.first)) * blockSize + inBlock;
            if (!volume_.readBytes(at, out + done, static_cast<size_t>(chunk))) return -1;
        } else {
            // Unwritten extents also arrive unmapped, so their old disk contents are not returned.
            std::memset(out + done, 0, static_cast<size_t>(chunk));
        }
        done += static_cast<size_t>(chunk);
    }
    return static_cast<int64_t>(done);
}

}  // namespace qzdc
