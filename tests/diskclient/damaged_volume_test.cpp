// Damaged volumes through the entry points: images that debugfs damaged (see the damaged block of
// scripts/make-test-images.sh), read against what debugfs answers for them. What the format cannot
// serve is refused with the reason; everything else still reads, and listings show every entry
// that can be read.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "client_calls.h"
#include "qzhdc.h"
#include "test_images.h"
#include "test_support.h"

using namespace dctest;

namespace {

std::vector<std::string> debugfsNames(const std::string &file) {
    std::istringstream in(qvtest::readFile(imagePath("damaged/" + file)));
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) names.push_back(line);
    return names;
}

std::vector<std::string> without(std::vector<std::string> names, const std::set<std::string> &gone) {
    names.erase(std::remove_if(names.begin(), names.end(), [&](const std::string &n) { return gone.count(n) > 0; }),
                names.end());
    return names;
}

bool mentions(const std::string &reason) { return std::string(QZHDC_LastErrorText()).find(reason) != std::string::npos; }

class DamagedVolumes : public ::testing::Test {
protected:
    void SetUp() override {
        configureDisks({imagePath("disks/damaged-mbr.img"), imagePath("disks/damaged-inline.img"),
                        imagePath("disks/damaged-htree.img")});
    }
};

TEST_F(DamagedVolumes, FilesTheFormatCannotHoldAreRefusedWithTheReason) {
    const struct {
        const char *path;
        const char *reason;
    } cases[] = {
        {"/hd0/p1/huge-size.bin", "size 9223372036854776832 is larger than"},  // past 2^63
        {"/hd0/p1/too-big.bin", "size 4398046511105 is larger than the 4398046511104 bytes"},
        {"/hd0/p1/listing/entry-with-a-longer-name-05", "extra size 65532"},
        {"/hd1/p1/inline-offset-entry.txt", "attribute value at byte 4 (40 bytes) lies outside 24-"},
        {"/hd1/p1/inline-offset-end.txt", "attribute value at byte 20 (40 bytes) lies outside 24-"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(QZHDC_OpenFileByRName(c.path), 0u);
        EXPECT_TRUE(mentions(c.reason)) << QZHDC_LastErrorText();
    }
}

// An empty extent is no hole in the mapping's order: the file reads as debugfs dumps it (zeros
// where the extent was), as do the undamaged files beside the damage.
TEST_F(DamagedVolumes, ReadableFilesReadAsDebugfsDumpsThem) {
    for (const char *name : {"holes.bin", "intact.bin", "inline-good.txt"}) {
        SCOPED_TRACE(name);
        std::string content;
        std::string disk = std::string(name) == "inline-good.txt" ? "/hd1" : "/hd0";
        ASSERT_TRUE(readFile(disk + "/p1/" + name, content)) << QZHDC_LastErrorText();
        EXPECT_EQ(content, qvtest::readFile(imagePath(std::string("damaged/") + name)));
    }
}

// The extent of past-end.bin starts two blocks before the end of its file system and runs two
// blocks on, into p2 (filled with 0xEE).
TEST_F(DamagedVolumes, AnExtentRunningPastTheVolumeFailsWithoutReadingTheNextPartition) {
    uint32_t file = QZHDC_OpenFileByRName("/hd0/p1/past-end.bin");
    ASSERT_NE(file, 0u) << QZHDC_LastErrorText();
    EXPECT_EQ(QZHDC_GetFileLength(file), 4096);
    for (uint32_t at : {0u, 3072u}) {
        SCOPED_TRACE(at);
        std::string buffer(1024, '\0');
        ASSERT_EQ(QZHDC_SeekFile(file, at, 0), at);
        EXPECT_LT(QZHDC_ReadFile(file, &buffer[0], 1024), 0);
        EXPECT_TRUE(mentions("extent of 4 blocks at block 1022 lies outside the file system of 1024 blocks"))
            << QZHDC_LastErrorText();
        EXPECT_EQ(std::count(buffer.begin(), buffer.end(), '\xEE'), 0);
    }
    QZHDC_CloseHandle(file);
}

// debugfs lists /listing up to its damaged block 1; the listing here also has block 2, and leaves
// out only the entries it cannot read: those of block 1 and the one whose inode is damaged.
TEST_F(DamagedVolumes, AListingShowsEveryReadableEntryAndKeepsTheReason) {
    std::vector<std::string> block1 = debugfsNames("listing-block1.txt");
    std::set<std::string> lost(block1.begin(), block1.end());
    lost.insert("entry-with-a-longer-name-05");
    std::vector<std::string> expected = without(debugfsNames("listing-undamaged.txt"), lost);
    ASSERT_GT(expected.size(), 20u);

    uint32_t search = QZHDC_OpenFindFileByRName("/hd0/p1/listing");
    ASSERT_NE(search, 0u) << QZHDC_LastErrorText();
    EXPECT_TRUE(mentions("extra size 65532")) << QZHDC_LastErrorText();  // the first damage met
    NvrFindEntry first;
    ASSERT_EQ(QZHDC_GetFindFile(search, &first), 0u);
    EXPECT_TRUE(mentions("extra size 65532")) << QZHDC_LastErrorText();  // also for a host that asks after this call
    QZHDC_CloseHandle(search);
    EXPECT_EQ(QZHDC_OpenFindFileByRName("/hd0/p1/listing/nothing-*"), 0u);
    EXPECT_TRUE(mentions("nothing readable matches")) << QZHDC_LastErrorText();
    EXPECT_TRUE(mentions("record length 0")) << QZHDC_LastErrorText();
    EXPECT_EQ(namesOf("/hd0/p1/listing"), expected);
    for (const std::string &name : expected) {
        std::string content;
        EXPECT_TRUE(readFile("/hd0/p1/listing/" + name, content)) << name;
        EXPECT_EQ(content, "entry " + name.substr(name.size() - 2) + "\n");
    }
    // A pattern reaches past the damage too; the root lists all but the two files it refuses.
    EXPECT_EQ(namesOf("/hd0/p1/listing/*-5?"), without({"entry-with-a-longer-name-50", "entry-with-a-longer-name-51",
                                                        "entry-with-a-longer-name-52", "entry-with-a-longer-name-53",
                                                        "entry-with-a-longer-name-54", "entry-with-a-longer-name-55",
                                                        "entry-with-a-longer-name-56", "entry-with-a-longer-name-57",
                                                        "entry-with-a-longer-name-58", "entry-with-a-longer-name-59"},
                                                       lost));
    EXPECT_EQ(namesOf("/hd0/p1"), without(debugfsNames("root-names.txt"), {"huge-size.bin", "too-big.bin"}));
    // A name in the damaged block cannot be found, and the answer says why.
    EXPECT_EQ(QZHDC_OpenFileByRName(("/hd0/p1/listing/" + block1.front()).c_str()), 0u);
    EXPECT_TRUE(mentions("no such file or directory")) << QZHDC_LastErrorText();
    EXPECT_TRUE(mentions("record length 0")) << QZHDC_LastErrorText();
}

// /big's index is stale (each root entry leads to the other's interior node) and one interior
// node holds no entries: the lookups miss or meet damage, and find every name in the blocks.
TEST_F(DamagedVolumes, EveryNameOfAStaleHashedDirectoryOpens) {
    std::vector<std::string> names = debugfsNames("htree-names.txt");
    ASSERT_EQ(names.size(), 3009u);
    EXPECT_EQ(namesOf("/hd2/p1/big"), names);
    for (size_t i = 0; i < names.size(); i += 7) {
        uint32_t file = QZHDC_OpenFileByRName(("/hd2/p1/big/" + names[i]).c_str());
        EXPECT_NE(file, 0u) << names[i] << ": " << QZHDC_LastErrorText();
        QZHDC_CloseHandle(file);
    }
    EXPECT_EQ(QZHDC_OpenFileByRName("/hd2/p1/big/recording-2024-01-01-camera-front-door-3000.mp4"), 0u);
    EXPECT_TRUE(mentions("no such file or directory")) << QZHDC_LastErrorText();
}

}  // namespace
