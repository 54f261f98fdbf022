// Sources for tests of the readers: sectors in memory, a checker that refuses any read the way a
// device opened uncached may refuse it (an offset, a length or memory that is not a whole multiple
// of its sector size), counting what it was asked, and an image in memory that counts its reads.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "io/block_device.h"
#include "io/byte_source.h"

namespace dctest {

class MemoryDevice final : public qzdc::BlockDevice {
public:
    MemoryDevice(std::vector<uint8_t> bytes, uint32_t sectorSize) : bytes_(std::move(bytes)), sectorSize_(sectorSize) {}
    uint64_t size() const override { return bytes_.size() / sectorSize_ * sectorSize_; }
    uint32_t sectorSize() const override { return sectorSize_; }
    std::string model() const override { return "memory"; }
    bool readSectors(uint64_t offset, void *buffer, size_t length) const override {
        if (offset > size() || length > size() - offset) return false;
        std::memcpy(buffer, bytes_.data() + offset, length);
        return true;
    }

private:
    std::vector<uint8_t> bytes_;
    uint32_t sectorSize_;
};

// An image in memory that counts the reads made of it.
class CountingSource final : public qzdc::ByteSource {
public:
    explicit CountingSource(const std::vector<uint8_t> &bytes) : memory_(bytes.data(), bytes.size()) {}
    uint64_t size() const override { return memory_.size(); }
    bool readAt(uint64_t offset, void *buffer, size_t length) const override {
        ++reads;
        return memory_.readAt(offset, buffer, length);
    }
    mutable uint64_t reads = 0;

private:
    qzdc::MemorySource memory_;
};

struct SectorRead {
    uint64_t offset;
    size_t length;
    const void *buffer;
};

class StrictDevice final : public qzdc::BlockDevice {
public:
    // sectorSize: a multiple of the inner device's.
    StrictDevice(std::unique_ptr<qzdc::BlockDevice> inner, uint32_t sectorSize)
        : inner_(std::move(inner)), sectorSize_(sectorSize) {}
    uint64_t size() const override { return inner_->size() / sectorSize_ * sectorSize_; }
    uint32_t sectorSize() const override { return sectorSize_; }
    std::string model() const override { return inner_->model(); }
    bool readSectors(uint64_t offset, void *buffer, size_t length) const override {
        reads.push_back({offset, length, buffer});
        if (offset % sectorSize_ || length % sectorSize_ || reinterpret_cast<uintptr_t>(buffer) % sectorSize_ ||
            length == 0 || offset > size() || length > size() - offset) {
            ++refused;
            return false;
        }
        return offset + length <= badFrom && inner_->readSectors(offset, buffer, length);
    }

    mutable std::vector<SectorRead> reads;
    mutable unsigned refused = 0;
    // Reads that reach this offset fail, as a bad sector does.
    uint64_t badFrom = UINT64_MAX;

private:
    std::unique_ptr<qzdc::BlockDevice> inner_;
    uint32_t sectorSize_;
};

// Reads a whole disk through `reader` in odd pieces at odd places into odd memory, and answers
// where it first differs from `image` ("" when it is the image, byte for byte).
inline std::string firstDifference(const qzdc::ByteSource &reader, const std::vector<uint8_t> &image) {
    const size_t kPiece = 1000003;
    if (reader.size() != image.size()) return "the size " + std::to_string(reader.size());
    std::vector<uint8_t> memory(kPiece + 1);
    uint8_t *odd = memory.data() + 1;
    uint64_t at = 0;
    for (size_t length = 333; at < image.size(); at += length, length = kPiece) {
        length = size_t(std::min<uint64_t>(length, image.size() - at));
        if (!reader.readAt(at, odd, length)) return "the read at " + std::to_string(at) + " failed";
        if (std::memcmp(odd, image.data() + at, length) != 0) return "the bytes at " + std::to_string(at);
    }
    if (reader.readAt(image.size() - 1, odd, 2)) return "a read past the end";
    return "";
}

}  // namespace dctest
