// Loop devices with 4096- and 512-byte logical sectors, opened with O_DIRECT: the kernel itself
// refuses a read that is not of whole sectors, so every byte the reader hands back went through
// whole-sector reads. What it reads must be the image, byte for byte.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <fcntl.h>
#include <unistd.h>

#include "client_calls.h"
#include "io/aligned_reader.h"
#include "io/block_device.h"
#include "io/last_error.h"
#include "loop_device.h"
#include "test_devices.h"
#include "test_images.h"

using namespace dctest;
using qzdc::lastErrorText;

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

std::vector<NvrDiskEntry> listedDisks() {
    uint32_t count = 0;
    if (QZHDC_GetHardDiskList(nullptr, &count) != 0) return {};
    // Room to spare: other tests' loop devices may be attached between the count and the fill,
    // and a fill with room for the count alone would leave the last disks out.
    std::vector<NvrDiskEntry> disks(count + 64);
    count = static_cast<uint32_t>(disks.size());
    if (QZHDC_GetHardDiskList(disks.data(), &count) != 0) return {};
    disks.resize(count);
    return disks;
}

uint64_t sizeOf(const NvrDiskEntry &d) { return d.sizeLow | (uint64_t(d.sizeHigh) << 32); }

// The listed disks that are the given loop device (their label begins with its name).
std::vector<NvrDiskEntry> entriesOf(const std::vector<NvrDiskEntry> &disks, const LoopDevice &loop) {
    std::vector<NvrDiskEntry> found;
    for (const NvrDiskEntry &d : disks)
        if (std::string(d.label).rfind(loop.name() + " (", 0) == 0) found.push_back(d);
    return found;
}

// Every file of the source tree outside the big folder, read from a volume, is the source's.
void expectVolumeHoldsTheTree(const std::string &volume) {
    size_t files = 0;
    for (const TreeEntry &e : manifest()) {
        if (e.type != 'f' || e.path.rfind("many/", 0) == 0 || e.size > (4u << 20)) continue;
        std::string content;
        ASSERT_TRUE(readFile(volume + "/" + e.path, content, 65537)) << e.path << ": " << lastErrorText();
        ASSERT_EQ(content, readSource(e.path, 0, size_t(e.size))) << e.path;
        ++files;
    }
    EXPECT_GT(files, 10u);
    EXPECT_EQ(namesOf(volume + "/many").size(), 3000u);
}

void setDisksVariable(const char *value) {
    if (value) ::setenv("QZDISKCLIENT_DISKS", value, 1);
    else ::unsetenv("QZDISKCLIENT_DISKS");
}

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

TEST(Devices, TheExportsServeLoopDevicesAsTheirImages) {
    SKIP_WITHOUT_LOOP_DEVICES();
    LoopDevice gpt4k(imagePath("disks/gpt4k.img"), 4096);
    LoopDevice mbr(imagePath("disks/mbr.img"), 512);
    ASSERT_NE(gpt4k.path(), "") << gpt4k.error();
    ASSERT_NE(mbr.path(), "") << mbr.error();
    configureDisks({gpt4k.path(), mbr.path()});

    std::vector<NvrDiskEntry> disks = listedDisks();
    ASSERT_EQ(disks.size(), 2u);
    EXPECT_EQ(std::string(disks[0].label), gpt4k.name() + " (gpt4k.img)");
    EXPECT_EQ(disks[0].sectorSize, 4096u);
    EXPECT_EQ(disks[0].tableKind, QZHDC_TABLE_GPT);
    EXPECT_EQ(sizeOf(disks[0]), loadImage("gpt4k.img").size());
    EXPECT_EQ(disks[1].tableKind, QZHDC_TABLE_MBR);
    EXPECT_EQ(disks[1].volumeCount, 3u);

    for (const VolumeLayout &v : layout()) {
        int disk = v.disk == "gpt4k.img" ? 0 : v.disk == "mbr.img" ? 1 : -1;
        if (disk < 0) continue;
        SCOPED_TRACE(v.disk + " p" + std::to_string(v.number));
        expectVolumeHoldsTheTree("/hd" + std::to_string(disk) + "/p" + std::to_string(v.number));
    }
}

TEST(Devices, AnImageFileIsNotOpenedAsADevice) {
    EXPECT_FALSE(qzdc::openBlockDevice(imagePath("disks/gpt4k.img")));
    EXPECT_NE(std::string(lastErrorText()).find("not a block device"), std::string::npos) << lastErrorText();
    EXPECT_FALSE(qzdc::openBlockDevice("/dev/no-such-disk"));
}

// ---- Discovery ------------------------------------------------------------------------------

TEST(Discovery, ListsTheLoopDevicesThatHoldATableOrAFileSystemButNoPartitions) {
    SKIP_WITHOUT_LOOP_DEVICES();
    qvtest::TempDir dir;
    std::string blank = dir / "blank.img";
    qvtest::writeFile(blank, std::string(4u << 20, '\0'));
    LoopDevice gpt(imagePath("disks/gpt4k.img"), 4096, true);
    LoopDevice whole(imagePath("disks/ext4-4k.img"), 512);
    LoopDevice empty(blank, 512);
    for (const LoopDevice *l : {&gpt, &whole, &empty}) ASSERT_NE(l->path(), "") << l->error();
    // Where the kernel reads partition tables it makes gpt's partition devices (loopNp1), which
    // are no disks of their own; kernels without partition support make none.

    setDisksVariable("auto");
    std::vector<NvrDiskEntry> disks = listedDisks();
    std::vector<NvrDiskEntry> found = entriesOf(disks, gpt);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(std::string(found[0].label), gpt.name() + " (gpt4k.img)");
    EXPECT_EQ(found[0].tableKind, QZHDC_TABLE_GPT);
    EXPECT_EQ(found[0].sectorSize, 4096u);
    ASSERT_EQ(entriesOf(disks, whole).size(), 1u);
    EXPECT_EQ(entriesOf(disks, whole)[0].tableKind, QZHDC_TABLE_NONE);
    EXPECT_EQ(sizeOf(entriesOf(disks, whole)[0]), loadImage("ext4-4k.img").size());
    EXPECT_TRUE(entriesOf(disks, empty).empty());
    for (const NvrDiskEntry &d : disks) EXPECT_NE(std::string(d.label).rfind(gpt.name() + "p", 0), 0u) << d.label;
    // In the kernel's order of names.
    int gptNumber = std::stoi(gpt.name().substr(4)), wholeNumber = std::stoi(whole.name().substr(4));
    EXPECT_EQ(found[0].index < entriesOf(disks, whole)[0].index, gptNumber < wholeNumber);

    // A file of the disk, by the number the listing gave it. Other tests' loop devices may come
    // and go meanwhile and move that number, so a read is trusted only when a listing after it
    // still gives the disk that number.
    bool read = false;
    for (int attempt = 0; attempt < 5 && !read; ++attempt) {
        std::vector<NvrDiskEntry> before = entriesOf(listedDisks(), gpt);
        ASSERT_EQ(before.size(), 1u);
        std::string content;
        bool ok = readFile("/hd" + std::to_string(before[0].index) + "/p1/sizes/size-1000003", content);
        std::vector<NvrDiskEntry> after = entriesOf(listedDisks(), gpt);
        if (after.size() != 1 || after[0].index != before[0].index) continue;
        ASSERT_TRUE(ok) << lastErrorText();
        EXPECT_EQ(content, readSource("sizes/size-1000003", 0, 1000003));
        read = true;
    }
    EXPECT_TRUE(read);
    setDisksVariable(nullptr);
}

TEST(Discovery, ListsNoneOfOursOnceTheyAreDetachedAndNothingWhenUnset) {
    SKIP_WITHOUT_LOOP_DEVICES();
    std::string backing;
    {
        LoopDevice gpt(imagePath("disks/gpt4k.img"), 4096);
        ASSERT_NE(gpt.path(), "") << gpt.error();
        backing = gpt.backingFile();
        setDisksVariable("auto");
        ASSERT_EQ(entriesOf(listedDisks(), gpt).size(), 1u);
    }
    ASSERT_TRUE(loopDevicesOf(backing).empty());
    setDisksVariable("auto");
    uint32_t count = 0;
    ASSERT_EQ(QZHDC_GetHardDiskList(nullptr, &count), 0u);
    // Other loop devices may come and go meanwhile; none of them is ours.
    for (const NvrDiskEntry &d : listedDisks()) {
        std::string label = d.label;
        std::string name = label.substr(0, label.find(' '));
        std::ifstream file("/sys/block/" + name + "/loop/backing_file");
        std::string behind;
        std::getline(file, behind);
        EXPECT_NE(behind, backing) << label;
    }

    setDisksVariable(nullptr);
    ASSERT_EQ(QZHDC_GetHardDiskList(nullptr, &count), 0u);
    EXPECT_EQ(count, 0u);
}

}  // namespace
