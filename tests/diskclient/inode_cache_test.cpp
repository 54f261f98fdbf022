// The listing's inode cache answers exactly what the volume's own inode reads answer, in any
// order of lookups and for numbers that do not exist, and reads a table block once on a walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>

#include "format/ext_volume.h"
#include "format/inode_cache.h"
#include "format/little_endian.h"
#include "io/byte_source.h"
#include "test_devices.h"
#include "test_images.h"
#include "test_support.h"

using namespace dctest;
using namespace qzdc;

namespace {

using Bytes = std::vector<uint8_t>;

bool sameInode(const Inode &a, const Inode &b) {
    return a.number == b.number && a.mode == b.mode && a.flags == b.flags && a.size == b.size &&
           a.mtime == b.mtime && std::memcmp(a.block, b.block, sizeof a.block) == 0 && a.inlineTail == b.inlineTail;
}

TEST(InodeCache, AnswersAsTheVolumeDoesInEveryOrder) {
    for (const char *image : {"small-ext4.img", "small-ext2.img", "small-rev0.img", "small-64k.img"}) {
        SCOPED_TRACE(image);
        const Bytes b = loadImage(image);
        MemorySource source(b.data(), b.size());
        ExtVolume fs;
        ASSERT_TRUE(fs.mount(source));
        const uint32_t count = load32(&b.at(1024));  // the superblock's inode count

        // Forward, backward, shuffled; 0 and numbers past the count must fail alike.
        std::vector<uint32_t> forward(count + 2);
        std::iota(forward.begin(), forward.end(), 0u);
        std::vector<uint32_t> backward(forward.rbegin(), forward.rend());
        std::vector<uint32_t> shuffled = forward;
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
        for (const auto *order : {&forward, &backward, &shuffled}) {
            InodeCache cache(fs);
            for (uint32_t number : *order) {
                Inode expected, got;
                const bool ok = fs.readInode(number, expected);
                ASSERT_EQ(cache.readInode(number, got), ok) << "inode " << number;
                if (ok) {
                    EXPECT_TRUE(sameInode(got, expected)) << "inode " << number;
                }
            }
        }
    }
}

TEST(InodeCache, AForwardWalkReadsEachTableBlockAtMostOnce) {
    const Bytes b = loadImage("small-ext4.img");
    CountingSource source(b);
    ExtVolume fs;
    ASSERT_TRUE(fs.mount(source));
    const uint32_t count = load32(&b.at(1024));
    const uint32_t tableBlocks = (count * fs.inodeSize() + fs.blockSize() - 1) / fs.blockSize();

    InodeCache cache(fs);
    source.reads = 0;
    Inode inode;
    for (uint32_t number = 1; number <= count; ++number) cache.readInode(number, inode);
    EXPECT_LE(source.reads, tableBlocks);
    EXPECT_GT(source.reads, 0u);
}

}  // namespace
