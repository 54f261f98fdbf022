/*
 * Repeats pread from where the last one stopped until the range is complete or a read fails.
 */
#include "io/read_fully.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "io/last_error.h"

namespace qzdc {

bool readFully(int fd, uint64_t offset, void *buffer, size_t length) {
    auto *out = static_cast<char *>(buffer);
    while (length > 0) {
        ssize_t got = ::pread(fd, out, length, static_cast<off_t>(offset));
        // A signal arrived before any byte was read, so the same range is tried again.
        if (got < 0 && errno == EINTR) continue;
        // Zero is the end of the file and sets no errno, hence the separate text.
        if (got <= 0)
            return fail("read failed at byte %llu: %s", static_cast<unsigned long long>(offset),
                        got < 0 ? std::strerror(errno) : "the end of the file");
        out += got;
        offset += static_cast<uint64_t>(got);
        length -= static_cast<size_t>(got);
    }
    return true;
}

}  // namespace qzdc
