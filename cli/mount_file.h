// A recorder file opened for a mount: reads at any offset on one module handle, from one thread
// at a time (a handle's position is shared state), with the position followed so that sequential
// reads need no seek.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "quelvar.h"

namespace qvcli {

class MountedFile {
public:
    // Takes over handle, an open NVR file.
    explicit MountedFile(IOHandle *handle);
    ~MountedFile();
    MountedFile(const MountedFile &) = delete;
    MountedFile &operator=(const MountedFile &) = delete;

    uint64_t length() const { return length_; }

    // Up to size bytes from offset into buffer: the count, short only at the end of the file;
    // -1 when the module could not seek or read.
    int64_t readAt(uint64_t offset, void *buffer, size_t size);

private:
    bool seekTo(uint64_t offset);

    std::mutex mutex_;
    IOHandle *handle_;
    uint64_t length_;
    uint64_t position_ = 0;
    bool positionKnown_ = false;
};

}  // namespace qvcli
