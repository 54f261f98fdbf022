// Loop devices for the tests, made with losetup over a file of the test's own (a fresh hard link to
// an image), so that each is found by its backing file whatever other loop devices the machine
// has. A device is detached when its object goes, and also when the test process dies first: it is
// held open with the kernel's autoclear flag set, which detaches it at the last close.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "test_support.h"

namespace dctest {

// Why loop devices cannot be made here ("" when they can): they need root and /dev/loop-control.
std::string loopDevicesUnavailable();

class LoopDevice {
public:
    // A read-only loop device over `file` (a path of the build machine) with logical sectors of
    // sectorSize bytes; `partitions` also makes the kernel's partition devices (loopNp1...).
    LoopDevice(const std::string &file, uint32_t sectorSize, bool partitions = false);
    ~LoopDevice();
    LoopDevice(const LoopDevice &) = delete;
    LoopDevice &operator=(const LoopDevice &) = delete;

    // "" when it could not be attached (the reason is in error()).
    const std::string &path() const { return path_; }  // /dev/loopN
    std::string name() const;                         // loopN
    const std::string &backingFile() const { return backing_; }
    const std::string &error() const { return error_; }

private:
    qvtest::TempDir dir_;
    std::string backing_;
    std::string path_;
    std::string error_;
    int fd_ = -1;
    bool autoclear_ = false;
};

// The loop devices whose backing file is `file`, as /dev/loopN.
std::vector<std::string> loopDevicesOf(const std::string &file);

}  // namespace dctest
