// The module's exported calls over the real disk-client library: the module loads it from its own
// folder, and a host sees the disks, volumes, directories and files of the images through it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "quelvar.h"
#include "qzhdc.h"
#include "test_images.h"

using namespace dctest;

namespace {

class ModuleOverDiskClient : public ::testing::Test {
protected:
    void SetUp() override {
        // The order matters: the tests reach these images as hd0 to hd3, and their expected
        // volumes and paths depend on it.
        configureDisks({imagePath("disks/mbr.img"), imagePath("disks/gpt.img"), imagePath("disks/ext2-1k.img"),
                        imagePath("disks/ext4-4k.img")});
    }
};

NvrEntryInfo infoOf(const NvrFindEntry &e) {
    NvrEntryInfo info;
    std::memcpy(&info, e.data, sizeof info);
    return info;
}

// Lists the names a search gives, in the order it gives them. The first call already fills an
// entry, hence the do loop; an empty result therefore means that Quelvar_FindFirst returned null.
std::vector<std::string> search(const std::string &path) {
    std::vector<std::string> names;
    NvrFindEntry entry;
    IOHandle *h = Quelvar_FindFirst(path.c_str(), &entry);
    if (!h) return names;
    do names.push_back(infoOf(entry).name);
    while (Quelvar_FindNext(h, &entry) == 0);
    EXPECT_EQ(Quelvar_CloseHandle(h), 0u);
    return names;
}

TEST_F(ModuleOverDiskClient, ListsDisksAndTheirVolumes) {
    DiskDescriptor header;
    uint32_t count = 0;
    // Asked without an array, the call still gives the header and the count, which sizes the array
    // for the second call.
    ASSERT_EQ(Quelvar_GetPhysicalDrive(&header, nullptr, &count), 0u);
    EXPECT_EQ(header.tag, IO_MAGIC);
    EXPECT_EQ(header.payloadSize, 0u);
    ASSERT_EQ(count, 4u);
    std::vector<QuelvarDriveRecord> drives(count);
    ASSERT_EQ(Quelvar_GetPhysicalDrive(nullptr, drives.data(), &count), 0u);
    ASSERT_EQ(count, 4u);

    // Volume numbers for each disk, in the order of SetUp. Logical partitions of an MBR disk are
    // numbered from 5, so the first disk goes from 1 to 5 and 6 with a gap.
    const std::vector<std::vector<uint32_t>> volumes = {{1, 5, 6}, {1, 2}, {1}, {1}};
    for (uint32_t i = 0; i < count; ++i) {
        NvrDiskEntry disk;
        std::memcpy(&disk, drives[i].payload, sizeof disk);
        EXPECT_EQ(std::string(disk.name), "hd" + std::to_string(i));
        IOHandle *drive = Quelvar_OpenPhysicalDrive(&drives[i].head);
        ASSERT_NE(drive, nullptr);
        // Unlike the drives, volumes are fetched in one call, so the array has room for the
        // largest count.
        QuelvarVolumeRecord records[QUELVAR_MAX_VOLUMES];
        uint32_t n = 0;
        ASSERT_EQ(Quelvar_GetLogicVolume(drive, nullptr, records, &n), 0u);
        ASSERT_EQ(n, volumes[i].size());
        for (uint32_t k = 0; k < n; ++k) {
            NvrVolumeEntry v;
            std::memcpy(&v, records[k].payload, sizeof v);
            EXPECT_EQ(v.number, volumes[i][k]);
            EXPECT_NE(v.fsKind, QZHDC_FS_UNKNOWN);
        }
        EXPECT_EQ(Quelvar_CloseHandle(drive), 0u);
    }
}

TEST_F(ModuleOverDiskClient, SearchesWalkTheLibrarysChain) {
    EXPECT_EQ(search("QZNVR://"), (std::vector<std::string>{"hd0", "hd1", "hd2", "hd3"}));
    EXPECT_EQ(search("QZNVR://hd0"), (std::vector<std::string>{"p1", "p5", "p6"}));
    EXPECT_EQ(search("QZNVR://hd1/p2/names/*.log"), (std::vector<std::string>{"abc.log", "abd.log"}));
    EXPECT_EQ(search("QZNVR://hd0/p6/many").size(), 3000u);
    EXPECT_TRUE(search("QZNVR://hd0/p6/emptydir").empty());
    // A path with ".." is not folded: if it were, this would list the root of p5.
    EXPECT_TRUE(search("QZNVR://hd0/p6/../p5").empty());
}

TEST_F(ModuleOverDiskClient, ReadsFilesInBothOpenModes) {
    const std::string expected = readSource("sizes/size-1000003", 0, 1000003);
    for (uint32_t mode : {QUELVAR_NVR_PLAIN, QUELVAR_NVR_AV}) {
        std::string path = "QZNVR://hd1/p1/sizes/size-1000003";
        IOHandle *h = Quelvar_OpenFile(path.c_str(), static_cast<uint32_t>(path.size()), mode);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(Quelvar_GetLength(h), 1000003);
        std::string content;
        char buffer[70000];
        // The size is no multiple of the buffer: with full reads, 1000003 bytes come as 14 times
        // 70000 and a last 20003, and the next read returns 0 and ends the loop.
        for (uint32_t got; (got = Quelvar_ReadFile(h, buffer, sizeof buffer)) > 0;) content.append(buffer, got);
        EXPECT_TRUE(content == expected);
        // The handle stands at the end of the file here, so this also shows that a seek back makes
        // it readable again.
        EXPECT_EQ(Quelvar_SeekFile(h, 5, QUELVAR_SEEK_BEGIN), 5);
        EXPECT_EQ(Quelvar_ReadFile(h, buffer, 3), 3u);
        EXPECT_EQ(std::string(buffer, 3), expected.substr(5, 3));
        EXPECT_EQ(Quelvar_WriteFile(h, "x", 1), 0u);
        EXPECT_EQ(Quelvar_CloseHandle(h), 0u);
    }
    // The path is 20 characters long and names a directory, which must not open as a file.
    EXPECT_EQ(Quelvar_OpenFile("QZNVR://hd1/p1/sizes", 20, 0), nullptr);
}

TEST_F(ModuleOverDiskClient, ReachesTheEndOfAFileOverFourGib) {
    std::string path = "QZNVR://hd2/p1/sparse/huge.bin";
    IOHandle *h = Quelvar_OpenFile(path.c_str(), static_cast<uint32_t>(path.size()), 0);
    ASSERT_NE(h, nullptr);
    int64_t length = Quelvar_GetLength(h);
    // More than 5 GiB, so the length does not fit in 32 bits and a truncated offset would land
    // elsewhere in the file.
    ASSERT_GT(length, 5ll << 30);
    // 32-bit seeks: a negative offset from the end reaches the last bytes.
    EXPECT_EQ(Quelvar_SeekFile(h, -100, QUELVAR_SEEK_END), (length - 100) & 0xFFFFFFFF);
    // The seek returns only the low 32 bits of the new position, while this call gives it whole.
    // For a length of 5368709220 the position is 5368709120, and the seek returns 1073741824.
    EXPECT_EQ(Quelvar_GetPosition(h), length - 100);
    char tail[200];
    // Asks for 200 bytes with 100 left: the read must stop at the end of the file and return the
    // shorter count.
    ASSERT_EQ(Quelvar_ReadFile(h, tail, sizeof tail), 100u);
    EXPECT_EQ(std::string(tail, 100), readSource("sparse/huge.bin", static_cast<uint64_t>(length) - 100, 100));
    EXPECT_EQ(Quelvar_CloseHandle(h), 0u);
}

}  // namespace
