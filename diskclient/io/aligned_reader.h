// Byte reads over a device that takes whole sectors only. A request is rounded out to the sectors
// that hold it; whole sectors whose place in the caller's memory is sector-aligned are read there
// directly, and the rest (a partial first or last sector, or memory that is not aligned) passes
// through an aligned buffer of the reader's own, from which the wanted bytes are copied out.
#pragma once

#include <memory>

#include "io/block_device.h"
#include "io/disk_io.h"

namespace qzdc {

class AlignedReader final : public DiskFile {
public:
    explicit AlignedReader(std::unique_ptr<BlockDevice> device) : device_(std::move(device)) {}

    const BlockDevice &device() const { return *device_; }
    uint64_t size() const override { return device_->size(); }
    std::string model() const override { return device_->model(); }
    // Each call uses a buffer of its own, so several threads may read at once.
    bool readAt(uint64_t offset, void *buffer, size_t length) const override;

private:
    std::unique_ptr<BlockDevice> device_;
};

}  // namespace qzdc
