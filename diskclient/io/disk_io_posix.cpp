#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/disk_io.h"
#include "io/last_error.h"

namespace qzdc {

const char kDiskListSeparator = ':';

std::unique_ptr<DiskFile> DiskFile::open(const std::string &name) {
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return failWith(nullptr, "cannot open %s: %s", name.c_str(), std::strerror(errno));
    // lseek also sizes block devices, where st_size is 0.
    off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0) {
        fail("cannot size %s: %s", name.c_str(), std::strerror(errno));
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<DiskFile>(new DiskFile(fd, static_cast<uint64_t>(end)));
}

DiskFile::~DiskFile() { ::close(static_cast<int>(handle_)); }

bool DiskFile::readAt(uint64_t offset, void *buffer, size_t length) const {
    if (!inside(offset, length)) return false;
    auto *out = static_cast<char *>(buffer);
    while (length > 0) {
        ssize_t got = ::pread(static_cast<int>(handle_), out, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return fail("read failed at byte %llu", static_cast<unsigned long long>(offset));
        out += got;
        offset += static_cast<uint64_t>(got);
        length -= static_cast<size_t>(got);
    }
    return true;
}

std::string environmentValue(const char *name) {
    const char *value = std::getenv(name);
    return value ? value : "";
}

}  // namespace qzdc
