// The platform seam of the disk-client: opening a disk image or device for positional reads,
// and reading the configuration variable. One implementation per platform, picked by which source
// file is compiled.
#pragma once

#include <memory>
#include <string>

#include "io/byte_source.h"

namespace qzdc {

// An open disk image or device, read-only. readAt is a positional read (no shared file offset), so
// several threads may read through one DiskFile at once.
class DiskFile : public ByteSource {
public:
    // A device (see isDeviceName) is read through the aligned reader, in whole sectors; anything
    // else as an image file. Null (with the reason as the last error) when the source cannot be
    // opened or sized.
    static std::unique_ptr<DiskFile> open(const std::string &name);
    // What the platform says the device is ("" for an image file, or when it says nothing).
    virtual std::string model() const { return ""; }
    // Whether what was read from it may be kept between calls at all. False where a change cannot be
    // told cheaply: devices, images changed just before they were opened, and images on platforms
    // whose open handle would keep the file from being replaced or removed.
    virtual bool keepable() const { return false; }
    // For a keepable source: whether the name still leads to this same source, unchanged since it
    // was opened (same file, size and modification time). False for any other.
    virtual bool unchangedSinceOpen() const { return false; }
};

// An image file, opened for reads at any offset. One implementation per platform.
std::unique_ptr<DiskFile> openImageFile(const std::string &name);

// The value of an environment variable, "" when it is not set.
std::string environmentValue(const char *name);

// The separator of the list of disks in the configuration variable.
extern const char kDiskListSeparator;

}  // namespace qzdc
