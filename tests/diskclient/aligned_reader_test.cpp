// The aligned reader over a device that refuses every read that is not of whole sectors: each
// request of the table comes back byte for byte, nothing outside it is written, no read is refused,
// and whole sectors go straight into the caller's memory where it is aligned.
#include <gtest/gtest.h>

#include <random>

#include "io/aligned_reader.h"
#include "test_devices.h"

using namespace dctest;

namespace {

const size_t kDeviceBytes = 2u << 20;

std::vector<uint8_t> randomBytes(size_t n) {
    std::mt19937 random(12345);
    std::vector<uint8_t> bytes(n);
    for (uint8_t &b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

// Caller's memory that starts `misalign` bytes past a 64 KiB boundary, with guard bytes around it.
class Landing {
public:
    Landing(size_t length, size_t misalign) : store_(length + misalign + kAlign + 2 * kGuard, kFill), length_(length) {
        uintptr_t base = reinterpret_cast<uintptr_t>(store_.data()) + kGuard;
        start_ = reinterpret_cast<uint8_t *>((base + kAlign - 1) / kAlign * kAlign) + misalign;
    }
    uint8_t *data() { return start_; }
    bool guardsIntact() const {
        for (const uint8_t *p = store_.data(); p < store_.data() + store_.size(); ++p)
            if ((p < start_ || p >= start_ + length_) && *p != kFill) return false;
        return true;
    }

private:
    static constexpr size_t kAlign = 65536;
    static constexpr size_t kGuard = 64;
    static constexpr uint8_t kFill = 0xEE;
    std::vector<uint8_t> store_;
    size_t length_;
    uint8_t *start_ = nullptr;
};

// Bytes that the device read straight into [start, start + length).
size_t directBytes(const std::vector<SectorRead> &reads, const uint8_t *start, size_t length) {
    size_t bytes = 0;
    for (const SectorRead &r : reads) {
        auto *p = static_cast<const uint8_t *>(r.buffer);
        if (p >= start && p < start + length) bytes += r.length;
    }
    return bytes;
}

std::unique_ptr<StrictDevice> strictDevice(const std::vector<uint8_t> &image, uint32_t sector) {
    return std::make_unique<StrictDevice>(std::make_unique<MemoryDevice>(image, 512), sector);
}

const long kAllWhole = -1;  // directSectors: every whole sector of the request

struct Case {
    const char *what;
    bool fromEnd;  // the offset counts back from the end of the device
    long offsetSectors, offsetBytes;
    long lengthSectors, lengthBytes;
    size_t misalign;     // of the caller's memory, in bytes
    long directSectors;  // sectors that must be read straight into the caller's memory
};

TEST(AlignedReader, ReadsEveryRequestThroughWholeSectorsOnly) {
    const std::vector<uint8_t> image = randomBytes(kDeviceBytes);
    const Case cases[] = {
        {"one whole sector", false, 0, 0, 1, 0, 0, 1},
        {"whole sectors into aligned memory", false, 3, 0, 40, 0, 0, 40},
        {"whole sectors into unaligned memory", false, 3, 0, 40, 0, 8, 0},
        {"a byte inside a sector", false, 2, 17, 0, 1, 0, 0},
        {"two bytes across a sector boundary", false, 1, -1, 0, 2, 0, 0},
        {"part of a sector", false, 5, 100, 0, 300, 0, 0},
        {"head and tail around sectors, in memory that lines up", false, 4, 100, 6, 0, 100, 5},
        {"head and tail around sectors, in memory that does not", false, 4, 100, 6, 0, 0, 0},
        {"an aligned start and a partial tail", false, 2, 0, 3, 7, 0, 3},
        {"more than the reader's buffer, unaligned", false, 0, 7, 0, 700000, 3, 0},
        {"more than the reader's buffer, aligned", false, 0, 0, 0, 700000, 0, kAllWhole},
        {"the last byte", true, 0, 1, 0, 1, 0, 0},
        {"the last sector", true, 1, 0, 1, 0, 0, 1},
        {"nothing, at the end", true, 0, 0, 0, 0, 0, 0},
    };
    for (uint32_t sector : {512u, 4096u}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", sectors of " + std::to_string(sector));
            long from = c.offsetSectors * long(sector) + c.offsetBytes;
            uint64_t offset = c.fromEnd ? kDeviceBytes - uint64_t(from) : uint64_t(from);
            size_t length = size_t(c.lengthSectors * long(sector) + c.lengthBytes);

            auto device = strictDevice(image, sector);
            StrictDevice &strict = *device;
            qzdc::AlignedReader reader(std::move(device));
            Landing landing(length, c.misalign);
            ASSERT_TRUE(reader.readAt(offset, landing.data(), length));
            EXPECT_EQ(strict.refused, 0u);
            EXPECT_TRUE(std::equal(landing.data(), landing.data() + length, image.begin() + long(offset)));
            EXPECT_TRUE(landing.guardsIntact());
            size_t direct = c.directSectors == kAllWhole ? length / sector * sector : size_t(c.directSectors) * sector;
            EXPECT_EQ(directBytes(strict.reads, landing.data(), length), direct);
        }
    }
}

TEST(AlignedReader, FailsWhatLiesOutsideTheDeviceOrCannotBeRead) {
    const std::vector<uint8_t> image = randomBytes(kDeviceBytes);
    auto device = strictDevice(image, 4096);
    StrictDevice &strict = *device;
    qzdc::AlignedReader reader(std::move(device));
    EXPECT_EQ(reader.size(), kDeviceBytes);
    std::vector<uint8_t> out(8192);
    EXPECT_FALSE(reader.readAt(kDeviceBytes - 1, out.data(), 2));
    EXPECT_FALSE(reader.readAt(kDeviceBytes + 1, out.data(), 0));
    EXPECT_TRUE(strict.reads.empty());

    strict.badFrom = 40960;
    EXPECT_FALSE(reader.readAt(40000, out.data(), 1000));
    EXPECT_TRUE(reader.readAt(36000, out.data(), 100));
    EXPECT_EQ(strict.refused, 0u);
}

}  // namespace
