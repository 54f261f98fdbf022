#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/disk_io.h"
#include "io/last_error.h"
#include "io/read_fully.h"

namespace qzdc {

const char kDiskListSeparator = ':';

namespace {

class ImageFile final : public DiskFile {
public:
    ImageFile(int fd, uint64_t size, std::string name, const struct stat &facts)
        : fd_(fd), size_(size), name_(std::move(name)), facts_(facts) {
        // A file modified in the last seconds may be written again within one tick of the
        // file-system clock, leaving its times as they were: its facts cannot vouch for it.
        trusted_ = S_ISREG(facts.st_mode) && facts.st_mtim.tv_sec + kSettledSeconds < std::time(nullptr);
    }
    ~ImageFile() override { ::close(fd_); }
    ImageFile(const ImageFile &) = delete;
    ImageFile &operator=(const ImageFile &) = delete;

    uint64_t size() const override { return size_; }

    bool readAt(uint64_t offset, void *buffer, size_t length) const override {
        return inside(offset, length) && readFully(fd_, offset, buffer, length);
    }

    bool keepable() const override { return trusted_; }

    // Settled regular files only. One stat of the name: a replaced file has another inode, a
    // truncated or rewritten one another size or change time, a removed one none.
    bool unchangedSinceOpen() const override {
        struct stat now;
        if (!trusted_ || ::stat(name_.c_str(), &now) != 0) return false;
        return now.st_dev == facts_.st_dev && now.st_ino == facts_.st_ino &&
               static_cast<uint64_t>(now.st_size) == size_ && now.st_mtim.tv_sec == facts_.st_mtim.tv_sec &&
               now.st_mtim.tv_nsec == facts_.st_mtim.tv_nsec && now.st_ctim.tv_sec == facts_.st_ctim.tv_sec &&
               now.st_ctim.tv_nsec == facts_.st_ctim.tv_nsec;
    }

private:
    static const time_t kSettledSeconds = 2;
    int fd_;
    uint64_t size_;
    std::string name_;
    struct stat facts_;
    bool trusted_ = false;
};

}  // namespace

std::unique_ptr<DiskFile> openImageFile(const std::string &name) {
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return failWith(nullptr, "cannot open %s: %s", name.c_str(), std::strerror(errno));
    off_t end = ::lseek(fd, 0, SEEK_END);
    struct stat facts;
    if (end < 0 || ::fstat(fd, &facts) != 0) {
        fail("cannot size %s: %s", name.c_str(), std::strerror(errno));
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<ImageFile>(fd, static_cast<uint64_t>(end), name, facts);
}

std::string environmentValue(const char *name) {
    const char *value = std::getenv(name);
    return value ? value : "";
}

}  // namespace qzdc
