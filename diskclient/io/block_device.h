// A disk device of the platform (a Linux block device, a Windows \\.\PhysicalDriveN or \\.\X:),
// opened read-only and uncached. Such a device takes reads only of whole sectors: at an offset, of
// a length and into memory that are all multiples of its sector size. The AlignedReader is the one
// place that turns byte reads into such reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qzdc {

class BlockDevice {
public:
    virtual ~BlockDevice() = default;
    // Bytes, a whole number of sectors (a partial last sector is left out).
    virtual uint64_t size() const = 0;
    // A power of two, at least 512.
    virtual uint32_t sectorSize() const = 0;
    // What the platform says the device is ("" when it says nothing).
    virtual std::string model() const = 0;
    // Reads exactly length bytes at offset; offset, length and the address of buffer are whole
    // multiples of sectorSize, and the range lies inside the device.
    virtual bool readSectors(uint64_t offset, void *buffer, size_t length) const = 0;
};

// Whether a name in the configuration names a device rather than an image file.
bool isDeviceName(const std::string &name);

// The device, opened read-only with reads bypassing the platform's cache, sharing read and write
// access with whoever else has it open. Null (with the reason as the last error) when it cannot
// be opened or its size or sector size cannot be had.
std::unique_ptr<BlockDevice> openBlockDevice(const std::string &name);

}  // namespace qzdc
