// A disk image opened as a device is (with FILE_FLAG_NO_BUFFERING). Windows would refuse reads
// that are not of whole sectors; Wine does not, so the checker refuses them here in its stead,
// in sectors of 512 and 4096 bytes, and the image must come back byte for byte.
#include <gtest/gtest.h>

#include "io/aligned_reader.h"
#include "io/block_device.h"
#include "io/last_error.h"
#include "test_devices.h"
#include "test_images.h"

using namespace dctest;
using qzdc::lastErrorText;

namespace {

TEST(Devices, AnImageOpenedUnbufferedReadsAsItselfThroughWholeSectorsOnly) {
    const std::vector<uint8_t> image = loadImage("gpt4k.img");
    for (uint32_t sector : {512u, 4096u}) {
        SCOPED_TRACE("sectors of " + std::to_string(sector));
        std::unique_ptr<qzdc::BlockDevice> device = qzdc::openBlockDevice(imagePath("disks/gpt4k.img"));
        ASSERT_TRUE(device) << lastErrorText();
        EXPECT_EQ(device->size(), image.size());
        EXPECT_EQ(device->sectorSize() % 512, 0u);
        auto strict = std::make_unique<StrictDevice>(std::move(device), sector);
        StrictDevice &checker = *strict;
        qzdc::AlignedReader reader(std::move(strict));
        EXPECT_EQ(firstDifference(reader, image), "") << lastErrorText();
        EXPECT_EQ(checker.refused, 0u);
    }
}

TEST(Devices, DeviceNamesBeginWithTheDeviceNamespace) {
    EXPECT_TRUE(qzdc::isDeviceName("\\\\.\\PhysicalDrive2"));
    EXPECT_TRUE(qzdc::isDeviceName("\\\\.\\E:"));
    EXPECT_FALSE(qzdc::isDeviceName(imagePath("disks/gpt4k.img")));
    EXPECT_FALSE(qzdc::isDeviceName("\\\\server\\share\\disk.img"));
    EXPECT_FALSE(qzdc::openBlockDevice("\\\\.\\PhysicalDrive31"));
}

}  // namespace
