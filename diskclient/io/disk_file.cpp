/*
 * Routes a device name to the sector-aligned reader, which takes over the opened device, and any
 * other name to openImageFile.
 */
#include "io/aligned_reader.h"
#include "io/block_device.h"
#include "io/disk_io.h"

namespace qzdc {

std::unique_ptr<DiskFile> DiskFile::open(const std::string &name) {
    if (!isDeviceName(name)) return openImageFile(name);
    std::unique_ptr<BlockDevice> device = openBlockDevice(name);
    if (!device) return nullptr;
    return std::make_unique<AlignedReader>(std::move(device));
}

}  // namespace qzdc
