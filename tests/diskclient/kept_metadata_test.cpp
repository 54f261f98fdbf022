// The metadata blocks a mounted volume keeps: bounded, the block used longest ago leaving first,
// a block handed out valid for its holder; read once while the volume stays mounted, and never
// served again once the volume is mounted anew (as after a journal's replay).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "format/directory.h"
#include "format/ext_volume.h"
#include "format/file_reader.h"
#include "format/metadata_cache.h"
#include "io/byte_source.h"
#include "io/last_error.h"
#include "test_devices.h"
#include "test_images.h"

using namespace dctest;
using namespace qzdc;

namespace {

TEST(KeptMetadata, HoldsAtMostItsBytesAndLetsTheBlockUsedLongestAgoGo) {
    struct Case {
        uint32_t blockSize;
        size_t capacity;
    };
    for (const Case &c : {Case{1024, 1024}, Case{4096, 256}, Case{65536, MetadataCache::kLeastBlocks}}) {
        SCOPED_TRACE(c.blockSize);
        MetadataCache cache;
        cache.reset(c.blockSize);
        ASSERT_EQ(cache.capacity(), c.capacity);
        HeldBlock first = std::make_shared<MetadataBlock>(c.blockSize);
        first->bytes[c.blockSize - 1] = 7;
        cache.keep(0, first);
        const uint64_t last = 3 * c.capacity;
        for (uint64_t block = 1; block <= last; ++block) {
            // Block 1, used all along, is never the one used longest ago.
            if (block > 1) {
                ASSERT_TRUE(cache.find(1)) << block;
            }
            cache.keep(block, std::make_shared<MetadataBlock>(c.blockSize));
            ASSERT_LE(cache.blocks(), c.capacity);
        }
        EXPECT_EQ(cache.blocks(), c.capacity);
        EXPECT_TRUE(cache.find(1));
        EXPECT_TRUE(cache.find(last));
        EXPECT_FALSE(cache.find(0));
        EXPECT_FALSE(cache.find(2));
        EXPECT_FALSE(cache.find(last - c.capacity + 1));
        EXPECT_EQ(first->bytes[c.blockSize - 1], 7);  // its holder still reads it
        cache.reset(c.blockSize);
        EXPECT_EQ(cache.blocks(), 0u);
        EXPECT_FALSE(cache.find(1));
    }
}

std::string contentOf(const ExtVolume &fs, const Inode &file) {
    std::string content(static_cast<size_t>(file.size), '\0');
    FileReader reader(fs, file);
    return reader.readAt(0, &content[0], content.size()) == static_cast<int64_t>(content.size()) ? content : "(unreadable)";
}

TEST(KeptMetadata, AVolumeReadsItsMetadataOnceAndForgetsItWhenMountedAgain) {
    std::vector<uint8_t> bytes = loadImage("csum.img");
    CountingSource source(bytes);
    ExtVolume fs;
    ASSERT_TRUE(fs.mount(source)) << lastErrorText();

    // Through a plain folder and a hashed one (its index and a leaf); a name that is not there is
    // looked for in every block of a folder this large, read as a listing reads it, not kept.
    const std::vector<std::vector<std::string>> paths = {
        {"dir", "file-1.txt"}, {"hashed", "a-long-name-for-a-hashed-directory-entry-77"}, {"dir", "file-60.txt"}};
    std::vector<Inode> found(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) ASSERT_TRUE(resolvePath(fs, paths[i], found[i])) << lastErrorText();
    Inode missing;
    EXPECT_FALSE(resolvePath(fs, {"hashed", "no-such-name"}, missing));
    EXPECT_FALSE(resolvePath(fs, {"dir", "file-1.txt", "below"}, missing));
    const uint64_t reads = source.reads;
    for (int round = 0; round < 3; ++round) {
        for (size_t i = 0; i < paths.size(); ++i) {
            Inode again;
            ASSERT_TRUE(resolvePath(fs, paths[i], again)) << lastErrorText();
            EXPECT_EQ(again.number, found[i].number);
            EXPECT_EQ(again.size, found[i].size);
        }
        EXPECT_FALSE(resolvePath(fs, {"dir", "file-1.txt", "below"}, missing));
    }
    EXPECT_EQ(source.reads, reads) << "the blocks read by the first walk are read again";
    EXPECT_EQ(contentOf(fs, found[0]), "checksum file 1\n");

    // The same bytes, one name changed: mounted again, nothing kept from before is served. (The
    // changed block no longer matches its checksum, so this mount reads without checking.)
    const std::string before = "file-1.txt", after = "file-Q.txt";
    size_t renamed = 0;
    for (auto at = bytes.begin(); (at = std::search(at, bytes.end(), before.begin(), before.end())) != bytes.end(); ++renamed)
        std::copy(after.begin(), after.end(), at);
    ASSERT_GT(renamed, 0u);
    MountOptions unchecked;
    unchecked.verifyChecksums = false;
    ASSERT_TRUE(fs.mount(source, unchecked)) << lastErrorText();
    Inode file;
    EXPECT_FALSE(resolvePath(fs, {"dir", before}, file));
    ASSERT_TRUE(resolvePath(fs, {"dir", after}, file)) << lastErrorText();
    EXPECT_EQ(contentOf(fs, file), "checksum file 1\n");
    EXPECT_GT(source.reads, reads);
}

// A folder block with a broken record, looked up again and again on one mounted volume: every name
// answers as on a volume mounted afresh (the names before the break found, the rest not, with the
// same reason), so that a block is never taken for sound after a walk that stopped short of its
// damage.
TEST(KeptMetadata, ADamagedFolderAnswersAsOnAFreshVolumeEveryTime) {
    std::vector<uint8_t> bytes = loadImage("csum.img");
    const std::string broken = "file-30.txt";
    auto at = std::search(bytes.begin(), bytes.end(), broken.begin(), broken.end());
    ASSERT_NE(at, bytes.end());
    at[-4] = 5;  // the record's length, four bytes before its name: not a multiple of four
    at[-3] = 0;
    MemorySource source(bytes.data(), bytes.size());
    MountOptions unchecked;  // the block's checksum no longer matches; its records are what is tested
    unchecked.verifyChecksums = false;
    ExtVolume kept;
    ASSERT_TRUE(kept.mount(source, unchecked)) << lastErrorText();
    size_t found = 0, missing = 0;
    for (int round = 0; round < 3; ++round) {
        for (int i = 1; i <= 60; ++i) {
            const std::string name = "file-" + std::to_string(i) + ".txt";
            ExtVolume fresh;
            ASSERT_TRUE(fresh.mount(source, unchecked));
            Inode expected, got;
            const bool there = resolvePath(fresh, {"dir", name}, expected);
            const std::string reason = lastErrorText();
            ASSERT_EQ(resolvePath(kept, {"dir", name}, got), there) << name << ", round " << round;
            if (there) EXPECT_EQ(got.number, expected.number) << name;
            else EXPECT_EQ(lastErrorText(), reason) << name;
            ++(there ? found : missing);
        }
    }
    EXPECT_GT(found, 0u);
    EXPECT_GT(missing, 0u);
}

}  // namespace
