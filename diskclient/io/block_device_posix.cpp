// Linux block devices: opened with O_DIRECT, so that reads come from the disk and not from the page
// cache; sized with BLKGETSIZE64, with the logical sector size of BLKSSZGET.
#include <cerrno>
#include <cstring>
#include <fstream>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "io/block_device.h"
#include "io/last_error.h"
#include "io/read_fully.h"

namespace qzdc {
namespace {

std::string firstLine(const std::string &file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    size_t last = line.find_last_not_of(" \t");
    return last == std::string::npos ? "" : line.substr(0, last + 1);
}

// sysfs knows the device by its number: a disk's model, or the file behind a loop device. A
// partition has neither of its own; its disk's model is one level up.
std::string modelOf(dev_t device) {
    std::string dir = "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
    std::string backing = firstLine(dir + "/loop/backing_file");
    if (!backing.empty()) return backing.substr(backing.find_last_of('/') + 1);
    std::string model = firstLine(dir + "/device/model");
    return model.empty() ? firstLine(dir + "/../device/model") : model;
}

class LinuxBlockDevice final : public BlockDevice {
public:
    LinuxBlockDevice(int fd, uint64_t size, uint32_t sectorSize, std::string model)
        : fd_(fd), size_(size), sectorSize_(sectorSize), model_(std::move(model)) {}
    ~LinuxBlockDevice() override { ::close(fd_); }
    LinuxBlockDevice(const LinuxBlockDevice &) = delete;
    LinuxBlockDevice &operator=(const LinuxBlockDevice &) = delete;

    uint64_t size() const override { return size_; }
    uint32_t sectorSize() const override { return sectorSize_; }
    std::string model() const override { return model_; }

    bool readSectors(uint64_t offset, void *buffer, size_t length) const override {
        return readFully(fd_, offset, buffer, length);
    }

private:
    int fd_;
    uint64_t size_;
    uint32_t sectorSize_;
    std::string model_;
};

}  // namespace

bool isDeviceName(const std::string &name) {
    struct stat st;
    return ::stat(name.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}

std::unique_ptr<BlockDevice> openBlockDevice(const std::string &name) {
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECT);
    // A device that cannot do direct reads is still read in whole sectors, through the cache.
    if (fd < 0 && errno == EINVAL) fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fail("cannot open %s: %s", name.c_str(), std::strerror(errno));
        return nullptr;
    }
    struct stat st;
    uint64_t bytes = 0;
    int sectorSize = 0;
    if (::fstat(fd, &st) != 0 || !S_ISBLK(st.st_mode)) {
        fail("%s is not a block device", name.c_str());
    } else if (::ioctl(fd, BLKGETSIZE64, &bytes) != 0 || ::ioctl(fd, BLKSSZGET, &sectorSize) != 0) {
        fail("cannot size %s: %s", name.c_str(), std::strerror(errno));
    } else if (sectorSize < 512 || (sectorSize & (sectorSize - 1)) != 0) {
        fail("%s reports a sector size of %d bytes", name.c_str(), sectorSize);
    } else {
        uint64_t whole = bytes & ~(static_cast<uint64_t>(sectorSize) - 1);
        return std::make_unique<LinuxBlockDevice>(fd, whole, static_cast<uint32_t>(sectorSize), modelOf(st.st_rdev));
    }
    ::close(fd);
    return nullptr;
}

}  // namespace qzdc
