// Lookups through the hash index of directories that e2fsck indexed under each of the three
// hashes: every name the blocks hold is found through the index alone; a name the index misses,
// or meets damage on the way to, is looked for in the blocks themselves.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>

#include "format/directory.h"
#include "format/ext_layout.h"
#include "format/ext_volume.h"
#include "format/file_reader.h"
#include "format/htree.h"
#include "io/disk_io.h"
#include "io/last_error.h"
#include "test_images.h"
#include "test_support.h"

using namespace dctest;
using namespace qzdc;

namespace {

std::map<std::string, uint32_t> linearEntries(const ExtVolume &fs, const Inode &dir) {
    std::map<std::string, uint32_t> entries;
    forEachEntry(fs, dir, [&](const DirEntry &e) {
        std::string name(e.name, e.nameLength);
        if (name != "." && name != "..") entries[name] = e.inode;
        return true;
    });
    return entries;
}

TEST(HashedDirectories, EveryNameIsFoundThroughTheIndexUnderEachHash) {
    for (const char *hash : {"legacy", "half_md4", "tea"}) {
        SCOPED_TRACE(hash);
        std::unique_ptr<DiskFile> disk = DiskFile::open(imagePath(std::string("disks/htree-") + hash + ".img"));
        ASSERT_TRUE(disk);
        ExtVolume fs;
        ASSERT_TRUE(fs.mount(*disk)) << lastErrorText();
        Inode big;
        ASSERT_TRUE(resolvePath(fs, {"big"}, big)) << lastErrorText();
        ASSERT_TRUE(big.flags & ext::kFlagIndex);

        std::map<std::string, uint32_t> entries = linearEntries(fs, big);
        ASSERT_EQ(entries.size(), 3009u);
        for (const auto &entry : entries) {
            uint32_t number = 0;
            ASSERT_EQ(findIndexedEntry(fs, big, entry.first, number), IndexAnswer::Found) << entry.first;
            ASSERT_EQ(number, entry.second) << entry.first;
        }
        for (const char *absent : {"nope", "recording-2024-01-01-camera-front-door-3000.mp4", "é-ü-0-日本", "é"}) {
            uint32_t number = 0;
            EXPECT_EQ(findIndexedEntry(fs, big, absent, number), IndexAnswer::Absent) << absent;
            EXPECT_FALSE(findEntry(fs, big, absent, number));
        }
    }
}

// A damaged or stale index: every name the blocks hold is still found (from the blocks).
TEST(HashedDirectories, DamagedIndexes) {
    std::string image = qvtest::readFile(imagePath("disks/htree-half_md4.img"));
    MemorySource pristine(image.data(), image.size());
    ExtVolume fs;
    ASSERT_TRUE(fs.mount(pristine));
    Inode big;
    ASSERT_TRUE(resolvePath(fs, {"big"}, big));
    // The blocks of the index: logical blocks of the directory, found through its mapping.
    FileReader reader(fs, big);
    auto blockOf = [&](uint64_t logical) {
        BlockRun run;
        EXPECT_TRUE(reader.runAt(logical, run));
        EXPECT_TRUE(run.mapped);
        return (run.physical + (logical - run.first)) * fs.blockSize();
    };
    const uint64_t root = blockOf(0);
    const std::string name = "recording-2024-01-01-camera-front-door-1234.mp4";
    uint32_t expected = 0;
    ASSERT_TRUE(findEntry(fs, big, name, expected));

    auto put = [](std::string &b, uint64_t at, uint32_t value, unsigned width) {
        for (unsigned i = 0; i < width; ++i) b[at + i] = static_cast<char>(value >> (8 * i));
    };
    // The root's entries: (hash, block) pairs after the 8-byte info; the first hash field holds
    // limit and count.
    const unsigned entries = 0x20;
    const unsigned count = static_cast<unsigned char>(image[root + entries + 2]) |
                           static_cast<unsigned char>(image[root + entries + 3]) << 8;
    ASSERT_EQ(static_cast<unsigned char>(image[root + 0x1E]), 1);  // the root leads to interior nodes
    std::vector<uint64_t> interior;
    for (unsigned i = 0; i < count; ++i)
        interior.push_back(blockOf(static_cast<unsigned char>(image[root + entries + 8 * i + 4]) |
                                   static_cast<unsigned char>(image[root + entries + 8 * i + 5]) << 8));
    struct Case {
        const char *what;
        std::function<void(std::string &)> damage;
        IndexAnswer answer;
    };
    const Case cases[] = {
        {"unknown hash version", [&](std::string &b) { put(b, root + 0x1C, 6, 1); }, IndexAnswer::Unusable},
        {"wrong info length", [&](std::string &b) { put(b, root + 0x1D, 9, 1); }, IndexAnswer::Unusable},
        {"too many levels", [&](std::string &b) { put(b, root + 0x1E, 7, 1); }, IndexAnswer::Unusable},
        {"count over limit", [&](std::string &b) { put(b, root + entries + 2, 0xFFFF, 2); }, IndexAnswer::Unusable},
        {"blocks past the end",
         [&](std::string &b) {
             for (unsigned i = 0; i < count; ++i) put(b, root + entries + 8 * i + 4, 0x00FFFFFF, 4);
         },
         IndexAnswer::Corrupt},
        {"stale: each root entry leads to the next one's interior node",
         [&](std::string &b) {
             for (unsigned i = 0; i < count; ++i) b.replace(root + entries + 8 * i + 4, 4, image, root + entries + 8 * ((i + 1) % count) + 4, 4);
         },
         IndexAnswer::Absent},
        {"interior nodes with no entries",
         [&](std::string &b) {
             for (uint64_t node : interior) put(b, node + 0x08 + 2, 0, 2);
         },
         IndexAnswer::Corrupt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string damaged = image;
        c.damage(damaged);
        MemorySource source(damaged.data(), damaged.size());
        ExtVolume damagedFs;
        MountOptions structureOnly;  // the damage is to the index's structure, not its checksum
        structureOnly.verifyChecksums = false;
        ASSERT_TRUE(damagedFs.mount(source, structureOnly));
        Inode dir;
        ASSERT_TRUE(resolvePath(damagedFs, {"big"}, dir));
        uint32_t number = 0;
        EXPECT_EQ(findIndexedEntry(damagedFs, dir, name, number), c.answer);
        EXPECT_TRUE(findEntry(damagedFs, dir, name, number)) << lastErrorText();
        EXPECT_EQ(number, expected);
    }
}

}  // namespace
