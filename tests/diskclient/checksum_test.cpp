// Metadata checksums: one byte flipped in each checksummed structure of a volume that mke2fs made
// (at offsets that debugfs reported): the call that needs the structure fails and names it (a
// listing leaves the damaged block's entries out and keeps the reason), the rest of the volume
// reads, and QZDISKCLIENT_CHECKSUMS=ignore reads past the damage. Also the
// checksums' own arithmetic, bigalloc volumes, and hash runs that continue into the next index node.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

#include "client_calls.h"
#include "format/crc16.h"
#include "format/crc32.h"
#include "format/crc32c.h"
#include "format/dir_hash.h"
#include "format/directory.h"
#include "format/ext_volume.h"
#include "format/file_reader.h"
#include "format/htree.h"
#include "format/little_endian.h"
#include "io/byte_source.h"
#include "io/last_error.h"
#include "qzhdc.h"
#include "test_images.h"
#include "test_support.h"

using namespace dctest;
using namespace qzdc;

namespace {

TEST(Checksums, KnownValues) {
    const char *text = "123456789";
    EXPECT_EQ(~crc32c(~0u, text, 9), 0xE3069283u);
    EXPECT_EQ(crc16(0, text, 9), 0xBB3Du);
    EXPECT_EQ(crc32BigEndian(~0u, text, 9), 0x0376E6E7u);
    // The processor's instruction (where there is one) and the tables agree at every length and
    // alignment, and a checksum continued piece by piece equals one over the whole.
    std::vector<uint8_t> data(20000);
    std::mt19937 random(7);
    for (uint8_t &b : data) b = static_cast<uint8_t>(random());
    for (size_t start : {0, 1, 3, 7}) {
        for (size_t length : {0, 1, 5, 8, 63, 191, 192, 256, 1024, 4091, 4096, 19990}) {
            uint32_t whole = crc32c(0x12345678u, &data[start], length);
            EXPECT_EQ(whole, crc32cPortable(0x12345678u, &data[start], length)) << start << " " << length;
            EXPECT_EQ(crc32c(crc32c(0x12345678u, &data[start], length / 3), &data[start + length / 3], length - length / 3),
                      whole);
        }
    }
}

struct Settings {
    Settings() { setVariable("QZDISKCLIENT_CHECKSUMS", nullptr); }
    ~Settings() { setVariable("QZDISKCLIENT_CHECKSUMS", nullptr); }
};

struct FlipCase {
    const char *structure;
    const char *image;
    uint64_t (*offset)(const std::string &image);  // of the flipped byte
    const char *call;               // the path whose open (or listing) needs the structure
    const char *named;              // what the failure text names
    const char *stillReads;         // a file the damage does not reach
    // A listing does not fail: it leaves out the damaged block's entries (when `losesEntries`) and
    // keeps the reason.
    bool listing = false;
    bool losesEntries = false;
};

// The last byte of the first name in a directory block: damage that leaves the records sound.
uint64_t lastNameByte(const std::string &image, uint64_t block) {
    return block + 8 + static_cast<uint8_t>(image[block + 6]) - 1;
}
const uint64_t kDescriptors = 2 * 1024;  // block 2: the first block after the superblock's
const unsigned kDescriptorSize = 64;

const FlipCase kFlips[] = {
    {"superblock", "csum.img", [](const std::string &) { return uint64_t{1024 + 0x30}; }, "/hd0/p1/dir/file-2.txt", "superblock", nullptr},
    {"group descriptor (crc32c)", "csum.img", [](const std::string &) { return kDescriptors + kDescriptorSize + 0x0C; }, "group-1",
     "group descriptor 1", "/hd0/p1/dir/file-1.txt"},
    {"group descriptor (crc16)", "gdt-csum.img", [](const std::string &) { return kDescriptors + kDescriptorSize + 0x0C; }, "group-1",
     "group descriptor 1", "/hd0/p1/dir/file-1.txt"},
    {"inode", "csum.img", [](const std::string &) { return structureOffset("csum.inode.file-1") + 0x10; }, "/hd0/p1/dir/file-1.txt",
     "inode", "/hd0/p1/dir/file-2.txt"},
    {"extent tree block", "csum.img", [](const std::string &) { return structureOffset("csum.extent-node.frag") + 8; }, "/hd0/p1/frag.bin",
     "extent tree block", "/hd0/p1/dir/file-2.txt"},
    {"directory leaf block", "csum.img", [](const std::string &b) { return lastNameByte(b, structureOffset("csum.block.dir-leaf")); }, "/hd0/p1/dir",
     "directory block", "/hd0/p1/frag.bin", true, true},
    // The root holds no names: a lookup then goes through the leaves, whose checksums hold.
    {"hash index root", "csum.img", [](const std::string &) { return structureOffset("csum.block.hashed-root") + 0x1F; },
     "/hd0/p1/hashed", "hash index block", "/hd0/p1/hashed/a-long-name-for-a-hashed-directory-entry-77", true, false},
    {"hash leaf block", "csum.img", [](const std::string &b) { return lastNameByte(b, structureOffset("csum.block.hashed-leaf")); }, "/hd0/p1/hashed",
     "directory block", "/hd0/p1/dir/file-2.txt", true, true},
};

// Reads the path through as a file, or lists it as a directory; false, with the failing call's
// text in `reason`, when that fails.
bool reach(const std::string &path, std::string &reason) {
    uint32_t file = QZHDC_OpenFileByRName(path.c_str());
    if (file) {
        std::vector<char> buffer(65536);
        int32_t got = 0;
        while ((got = QZHDC_ReadFile(file, buffer.data(), static_cast<uint32_t>(buffer.size()))) > 0) {
        }
        reason = QZHDC_LastErrorText();
        QZHDC_CloseHandle(file);
        return got == 0;
    }
    uint32_t search = QZHDC_OpenFindFileByRName(path.c_str());
    reason = QZHDC_LastErrorText();
    if (search) QZHDC_CloseHandle(search);
    return search != 0;
}

bool reach(const std::string &path) {
    std::string reason;
    return reach(path, reason);
}

TEST(Checksums, AFlippedByteFailsTheCallThatNeedsItAndNamesIt) {
    Settings settings;
    qvtest::TempDir dir;
    const std::string group1File = "/hd0/p1/dir/file-" + std::to_string(structureOffset("csum.group-1-file")) + ".txt";
    for (const FlipCase &c : kFlips) {
        SCOPED_TRACE(c.structure);
        std::string image = qvtest::readFile(imagePath(std::string("disks/") + c.image));
        configureDisks({imagePath(std::string("disks/") + c.image)});
        const std::string call = std::string(c.call) == "group-1" ? group1File : c.call;
        ASSERT_TRUE(reach(call)) << QZHDC_LastErrorText();  // undamaged, it reads
        const size_t entries = c.listing ? namesOf(call).size() : 0;
        image[c.offset(image)] ^= 0x10;
        const std::string damaged = dir / (std::string("damaged-") + c.image);
        qvtest::writeFile(damaged, image);
        configureDisks({damaged});

        std::string reason;
        EXPECT_EQ(reach(call, reason), c.listing);
        if (c.listing) {
            EXPECT_EQ(namesOf(call).size() < entries, c.losesEntries);
        }
        EXPECT_NE(reason.find(c.named), std::string::npos) << reason;
        EXPECT_NE(reason.find("checksum"), std::string::npos) << reason;
        if (c.stillReads) {
            EXPECT_TRUE(reach(c.stillReads)) << QZHDC_LastErrorText();
        }

        setVariable("QZDISKCLIENT_CHECKSUMS", "ignore");
        EXPECT_TRUE(reach(call)) << QZHDC_LastErrorText();
        setVariable("QZDISKCLIENT_CHECKSUMS", nullptr);
    }
}

// bigalloc: the file systems that mke2fs makes with clusters of 16 blocks read as the tree they hold.
TEST(Bigalloc, VolumesWithClustersReadInFull) {
    for (const char *image : {"bigalloc-4k.img", "bigalloc-1k.img"}) {
        SCOPED_TRACE(image);
        configureDisks({imagePath(std::string("disks/") + image)});
        EXPECT_EQ(namesOf("/hd0/p1/dir").size(), 40u) << QZHDC_LastErrorText();
        for (const char *file : {"dir/file-1.txt", "dir/file-40.txt", "frag.bin", "indirect.bin"}) {
            SCOPED_TRACE(file);
            std::string content;
            ASSERT_TRUE(readFile(std::string("/hd0/p1/") + file, content)) << QZHDC_LastErrorText();
            EXPECT_EQ(content, qvtest::readFile(imagePath(std::string("small/") + file)));
        }
    }
}

// A run of names of one hash that continues past the last leaf of one index node into the first
// leaf of the next: the lookup goes up a level and on to that node, as the kernel does. Made on a
// two-level index by giving the next node the hash of the first leaf's lowest name, with the
// continuation bit set, so that the lookup of that name lands in the node before it.
TEST(HashedDirectories, ACollisionRunIsFollowedIntoTheNextIndexNode) {
    std::string image = qvtest::readFile(imagePath("disks/htree-half_md4.img"));
    MountOptions structureOnly;  // the index is edited without its checksums
    structureOnly.verifyChecksums = false;
    MemorySource pristine(image.data(), image.size());
    ExtVolume fs;
    ASSERT_TRUE(fs.mount(pristine, structureOnly));
    Inode big;
    ASSERT_TRUE(resolvePath(fs, {"big"}, big));
    FileReader reader(fs, big);
    const uint32_t bs = fs.blockSize();
    auto physical = [&](uint64_t logical) {
        BlockRun run;
        EXPECT_TRUE(reader.runAt(logical, run));
        return (run.physical + (logical - run.first)) * bs;
    };
    const uint64_t root = physical(0);
    ASSERT_EQ(image[root + 0x1E], 1);  // one level of inner nodes
    const uint64_t entries = root + 0x20;
    ASSERT_GE(load16(reinterpret_cast<const uint8_t *>(&image[entries + 2])), 2);
    // The second inner node, its first leaf, and the lowest hash of the names there.
    const uint32_t node = load32(reinterpret_cast<const uint8_t *>(&image[entries + 8 + 4]));
    const uint32_t leaf = load32(reinterpret_cast<const uint8_t *>(&image[physical(node) + 8 + 4]));
    std::string lowestName;
    uint32_t lowest = UINT32_MAX, lowestInode = 0;
    bool stop = false;
    ASSERT_TRUE(parseEntries(reinterpret_cast<const uint8_t *>(&image[physical(leaf)]), bs - 12, true, big.number,
                             [&](const DirEntry &e) {
                                 uint32_t h = dirHash(DirHash::HalfMd4, fs.hashesUnsignedBytes(), fs.hashSeed(), e.name,
                                                      e.nameLength);
                                 if (h < lowest) lowest = h, lowestName.assign(e.name, e.nameLength), lowestInode = e.inode;
                                 return true;
                             },
                             stop));
    ASSERT_FALSE(lowestName.empty());
    const uint32_t continued = lowest | 1u;
    for (int i = 0; i < 4; ++i) image[entries + 8 + i] = static_cast<char>(continued >> (8 * i));

    MemorySource edited(image.data(), image.size());
    ExtVolume editedFs;
    ASSERT_TRUE(editedFs.mount(edited, structureOnly));
    uint32_t number = 0;
    ASSERT_EQ(findIndexedEntry(editedFs, big, lowestName, number), IndexAnswer::Found) << lowestName;
    EXPECT_EQ(number, lowestInode);
    EXPECT_EQ(findIndexedEntry(editedFs, big, "no-such-name", number), IndexAnswer::Absent);
}

}  // namespace
