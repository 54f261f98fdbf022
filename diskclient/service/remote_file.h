// An open regular file of a volume, read from a position of its own. Reading keeps its place in
// the file's block mapping, so sequential reads cost one platform read per contiguous run.
//
// Positions are 64-bit inside; the seek call of the contract carries 32 bits: from the start an
// unsigned offset (the first 4 GiB), from the current position or the end a signed one (up to
// 2 GiB either way), so that relative seeks, like sequential reads, reach every byte of a larger
// file.
#pragma once

#include <cstdint>
#include <memory>

#include "format/file_reader.h"
#include "service/handle_table.h"
#include "service/volume_path.h"

namespace qzdc {

class RemoteFile {
public:
    static const HandleKind kKind = HandleKind::File;
    // Null (with the reason) when the path names no regular file.
    static std::shared_ptr<RemoteFile> open(const char *remotePath);

    // Up to size bytes (at most INT32_MAX) from the position, which moves on; -1 on failure.
    int32_t read(void *buffer, uint32_t size) {
        if (size > INT32_MAX) size = INT32_MAX;
        if (size > 0 && !buffer) return noBuffer();
        const int64_t got = reader_->readAt(position_, buffer, size);
        if (got < 0) return -1;
        position_ += static_cast<uint64_t>(got);
        return static_cast<int32_t>(got);
    }
    uint64_t length() const { return reader_->size(); }
    uint64_t position() const { return position_; }
    // Origin 0: `offset` from the start, unsigned; 1 and 2: `offset` read as signed, from the
    // position or from the end. False (position unchanged) for another origin or a position before
    // the start.
    bool seek(uint32_t offset, uint32_t origin);

private:
    static int32_t noBuffer();

    VolumeInode target_;
    std::unique_ptr<FileReader> reader_;
    uint64_t position_ = 0;
};

}  // namespace qzdc
