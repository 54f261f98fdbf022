/*
 * Serves reads at any offset from one module handle that has a single position. readAt clips the
 * request to the length taken at construction, then holds the lock while it seeks if needed and
 * reads in pieces. The tracked position lets a read that starts where the last one ended skip the
 * seek.
 */
#include "mount_file.h"

#include <algorithm>

#include "far_seek.h"

namespace qvcli {

MountedFile::MountedFile(IOHandle *handle) : handle_(handle) {
    int64_t length = Quelvar_GetLength(handle_);
    length_ = length > 0 ? uint64_t(length) : 0;
}

MountedFile::~MountedFile() { Quelvar_CloseHandle(handle_); }

// Call with mutex_ held. After a failed seek positionKnown_ is false, so the next call seeks again
// even for the same offset.
bool MountedFile::seekTo(uint64_t offset) {
    if (positionKnown_ && position_ == offset) return true;
    positionKnown_ = seekFar(handle_, offset);
    position_ = offset;
    return positionKnown_;
}

int64_t MountedFile::readAt(uint64_t offset, void *buffer, size_t size) {
    if (offset >= length_) return 0;
    // With a length of 1000, a request for 4096 bytes at 900 becomes 100.
    size = size_t(std::min<uint64_t>(size, length_ - offset));
    std::lock_guard<std::mutex> lock(mutex_);
    if (!seekTo(offset)) return -1;
    char *to = static_cast<char *>(buffer);
    size_t done = 0;
    while (done < size) {
        uint32_t chunk = uint32_t(std::min<size_t>(size - done, size_t(1) << 30));
        uint32_t got = Quelvar_ReadFile(handle_, to + done, chunk);
        if (got == 0) {
            positionKnown_ = false;
            return -1;  // short of the length the module reported: a failed read
        }
        done += got;
        position_ += got;
    }
    return int64_t(done);
}

}  // namespace qvcli
