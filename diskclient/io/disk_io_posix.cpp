#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "io/disk_io.h"
#include "io/last_error.h"

namespace qzdc {

const char kDiskListSeparator = ':';

namespace {

class ImageFile final : public DiskFile {
public:
    ImageFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
    ~ImageFile() override { ::close(fd_); }
    ImageFile(const ImageFile &) = delete;
    ImageFile &operator=(const ImageFile &) = delete;

    uint64_t size() const override { return size_; }

    bool readAt(uint64_t offset, void *buffer, size_t length) const override {
        if (!inside(offset, length)) return false;
        auto *out = static_cast<char *>(buffer);
        while (length > 0) {
            ssize_t got = ::pread(fd_, out, length, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return fail("read failed at byte %llu", static_cast<unsigned long long>(offset));
            out += got;
            offset += static_cast<uint64_t>(got);
            length -= static_cast<size_t>(got);
        }
        return true;
    }

private:
    int fd_;
    uint64_t size_;
};

}  // namespace

std::unique_ptr<DiskFile> openImageFile(const std::string &name) {
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return failWith(nullptr, "cannot open %s: %s", name.c_str(), std::strerror(errno));
    off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0) {
        fail("cannot size %s: %s", name.c_str(), std::strerror(errno));
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<ImageFile>(fd, static_cast<uint64_t>(end));
}

std::string environmentValue(const char *name) {
    const char *value = std::getenv(name);
    return value ? value : "";
}

}  // namespace qzdc
