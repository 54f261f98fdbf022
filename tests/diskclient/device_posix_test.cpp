// Loop devices with 4096- and 512-byte logical sectors, opened with O_DIRECT: the kernel itself
// refuses a read that is not of whole sectors, so every byte the reader hands back went through
// whole-sector reads. What it reads must be the image, byte for byte.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "aligned_reader.h"
#include "block_device.h"
#include "last_error.h"
#include "loop_device.h"
#include "test_devices.h"
#include "test_images.h"

using namespace dctest;

namespace {

struct DeviceCase {
    const char *image;
    uint32_t sectorSize;
};
const DeviceCase kDevices[] = {{"gpt4k.img", 4096}, {"mbr.img", 512}};

#define SKIP_WITHOUT_LOOP_DEVICES()                                                    \
    do {                                                                               \
        std::string why = loopDevicesUnavailable();                                    \
        if (!why.empty()) GTEST_SKIP() << why;                                         \
    } while (0)

// The kernel refuses what the reader must never ask for.
void expectKernelRefusesPartialSectors(const std::string &device, uint32_t sectorSize) {
    int fd = ::open(device.c_str(), O_RDONLY | O_DIRECT);
    ASSERT_GE(fd, 0);
    void *memory = nullptr;
    ASSERT_EQ(::posix_memalign(&memory, 65536, 3 * 65536), 0);
    char *aligned = static_cast<char *>(memory);
    EXPECT_EQ(::pread(fd, aligned, sectorSize, 0), ssize_t(sectorSize));
    EXPECT_EQ(::pread(fd, aligned, sectorSize, sectorSize / 2), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(::pread(fd, aligned, sectorSize / 2, 0), -1);
    EXPECT_EQ(::pread(fd, aligned + 1, sectorSize, 0), -1);
    std::free(memory);
    ::close(fd);
}

TEST(Devices, LoopDevicesReadAsTheirImagesThroughWholeSectorsOnly) {
    SKIP_WITHOUT_LOOP_DEVICES();
    for (const DeviceCase &c : kDevices) {
        SCOPED_TRACE(std::string(c.image) + " in sectors of " + std::to_string(c.sectorSize));
        const std::vector<uint8_t> image = loadImage(c.image);
        LoopDevice loop(imagePath(std::string("disks/") + c.image), c.sectorSize);
        ASSERT_NE(loop.path(), "") << loop.error();
        expectKernelRefusesPartialSectors(loop.path(), c.sectorSize);

        ASSERT_TRUE(qzdc::isDeviceName(loop.path()));
        EXPECT_FALSE(qzdc::isDeviceName(loop.backingFile()));
        std::unique_ptr<qzdc::BlockDevice> device = qzdc::openBlockDevice(loop.path());
        ASSERT_TRUE(device) << lastErrorText();
        EXPECT_EQ(device->sectorSize(), c.sectorSize);
        EXPECT_EQ(device->size(), image.size());
        EXPECT_EQ(device->model(), c.image);  // a loop device is known by its file
        qzdc::AlignedReader reader(std::move(device));

        EXPECT_EQ(firstDifference(reader, image), "") << lastErrorText();
    }
}

TEST(Devices, AnImageFileIsNotOpenedAsADevice) {
    EXPECT_FALSE(qzdc::openBlockDevice(imagePath("disks/gpt4k.img")));
    EXPECT_NE(std::string(lastErrorText()).find("not a block device"), std::string::npos) << lastErrorText();
    EXPECT_FALSE(qzdc::openBlockDevice("/dev/no-such-disk"));
}

}  // namespace
