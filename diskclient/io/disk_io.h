// The platform seam of the disk-client: opening a disk image or block device for positional reads,
// and reading the configuration variable. One implementation per platform, picked by which source
// file is compiled.
#pragma once

#include <memory>
#include <string>

#include "io/byte_source.h"

namespace qzdc {

// An open disk image or block device, read-only. readAt is a positional read (no shared file
// offset), so several threads may read through one DiskFile at once.
class DiskFile final : public ByteSource {
public:
    // Null (with the reason as the last error) when the source cannot be opened or sized.
    static std::unique_ptr<DiskFile> open(const std::string &name);
    ~DiskFile() override;
    DiskFile(const DiskFile &) = delete;
    DiskFile &operator=(const DiskFile &) = delete;

    uint64_t size() const override { return size_; }
    bool readAt(uint64_t offset, void *buffer, size_t length) const override;

private:
    DiskFile(intptr_t handle, uint64_t size) : handle_(handle), size_(size) {}
    intptr_t handle_;
    uint64_t size_;
};

// The value of an environment variable, "" when it is not set.
std::string environmentValue(const char *name);

// The separator of the list of disks in the configuration variable.
extern const char kDiskListSeparator;

}  // namespace qzdc
