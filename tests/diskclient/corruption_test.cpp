// The reader on damaged input: images made by mke2fs and sfdisk, damaged in memory at offsets found
// by parsing them (or reported by debugfs), then read in full. Each damage must end in a failure
// answer, never a crash, a hang or a read outside the image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "client_calls.h"
#include "format/crc32.h"
#include "format/crc32c.h"
#include "format/directory.h"
#include "format/ext_volume.h"
#include "format/file_reader.h"
#include "format/little_endian.h"
#include "format/partition_table.h"
#include "io/byte_source.h"
#include "io/last_error.h"
#include "qzhdc.h"
#include "test_images.h"
#include "test_support.h"

using namespace dctest;
using namespace qzdc;

namespace {

using Bytes = std::vector<uint8_t>;

// Stores a value low byte first, the order in which ext superblocks, MBRs and GPTs keep their
// numbers. at() throws when an offset misses the image, so a wrongly computed damage offset stops
// the test instead of writing into foreign memory.
void put16(Bytes &b, uint64_t at, uint16_t v) {
    b.at(at) = static_cast<uint8_t>(v);
    b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}
// Built from two put16 calls, low half first: 0x00010002 at offset 8 becomes the bytes 02 00 01 00
// at 8 to 11.
void put32(Bytes &b, uint64_t at, uint32_t v) {
    put16(b, at, static_cast<uint16_t>(v));
    put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}
// Only the first byte's offset is checked by at(); the caller keeps the whole field inside the
// image.
uint32_t get32(const Bytes &b, uint64_t at) { return load32(&b.at(at)); }

// Where things are, read from the superblock of an unpartitioned image.
const uint64_t kSb = 1024;
// The field holds a shift, not a size: 0 means 1024 bytes and 2 means 4096. Call it before a
// damage touches that field, or the offsets derived from it move too.
uint64_t blockSizeOf(const Bytes &b) { return 1024u << get32(b, kSb + 0x18); }
// The descriptors start in the block after the superblock's own. With 1 KiB blocks the first data
// block is 1, so the table begins at (1 + 1) * 1024 = 2048; with 4 KiB blocks it is 0 and the
// table begins at 4096.
uint64_t descriptorTableOf(const Bytes &b) { return (get32(b, kSb + 0x14) + 1) * blockSizeOf(b); }

// A source that records any read reaching past its end: the reader must check before it asks.
class WatchedSource final : public ByteSource {
public:
    // The size is taken here, so an image that is to be cut has to be cut before its source is
    // made.
    explicit WatchedSource(const Bytes &b) : memory_(b.data(), b.size()) {}
    uint64_t size() const override { return memory_.size(); }
    bool readAt(uint64_t offset, void *buffer, size_t length) const override {
        // The offset is compared first so that the subtraction cannot wrap below zero, and the sum
        // offset + length, which could overflow, is never formed. A read that ends exactly at the
        // end is no stray.
        if (offset > size() || length > size() - offset) strayed = true;
        return memory_.readAt(offset, buffer, length);
    }
    // Mutable because readAt is const. It is never set back, so one stray read anywhere in a walk
    // is still seen at its end; each case needs a source of its own.
    mutable bool strayed = false;

private:
    MemorySource memory_;
};

// Lists every directory and reads every file to its end; false at the first failure.
bool walkDirectory(const ExtVolume &fs, const Inode &dir, int depth) {
    // A damaged entry can name a directory above it, which would make the tree endless. The root
    // is at depth 0, so 17 levels are walked before this answers failure.
    if (depth > 16) return fail("too deep");
    // The entries are gathered first and followed after the listing has ended, so a fault anywhere
    // in a directory is met before any of its children is opened.
    std::vector<uint32_t> children;
    bool ok = forEachEntry(fs, dir, [&](const DirEntry &e) {
        // Both names lead back to directories already being walked; following them would recurse
        // until the depth limit on every healthy image. The length is compared too, since names on
        // disk carry no terminating zero.
        bool dots = (e.nameLength == 1 && e.name[0] == '.') || (e.nameLength == 2 && !std::memcmp(e.name, "..", 2));
        if (!dots) children.push_back(e.inode);
        return true;
    });
    if (!ok) return false;
    std::vector<uint8_t> buffer(65536);
    for (uint32_t number : children) {
        Inode inode;
        if (!fs.readInode(number, inode)) return false;
        if (inode.isDirectory() && !walkDirectory(fs, inode, depth + 1)) return false;
        // Reached by directories already walked as well as by symbolic links and other kinds; for
        // these last, decoding the inode is all that is tested.
        if (!inode.isRegular()) continue;
        FileReader reader(fs, inode);
        for (uint64_t at = 0; at < reader.size();) {
            int64_t got = reader.readAt(at, buffer.data(), buffer.size());
            // Zero counts as failure too: the loop asks only below the file's size, so an answer
            // without bytes would leave the position where it is and never end.
            if (got <= 0) return false;
            at += static_cast<uint64_t>(got);
        }
    }
    return true;
}

// The damage cases are about structure: checksums would catch most of them first, so they are
// left unchecked (the checksum cases are in checksum_test.cpp).
bool walkVolume(const ByteSource &source) {
    // The tests look at the error text after the walk. Without clearing it, a text left by an
    // earlier case could be taken for this one's.
    clearLastError();
    ExtVolume fs;
    Inode root;
    MountOptions structureOnly;
    structureOnly.verifyChecksums = false;
    // Inode 2 is the root directory of every ext file system. The chain stops at the first step
    // that fails, so no later step runs and replaces its error text.
    return fs.mount(source, structureOnly) && fs.readInode(2, root) && walkDirectory(fs, root, 0);
}

// One damage and the answer it must lead to. The function changes the bytes it is given, so it
// gets a copy of the image and not the loaded one.
struct FsCase {
    const char *name;
    const char *image;
    std::function<void(Bytes &)> damage;
    const char *reason;  // a part of the failure text
};

// The extent node of /frag.bin: its header, and its entries 12 bytes apart.
uint64_t fragNode() { return structureOffset("ext4.extent-node.frag"); }
// The 60-byte block area at 0x28 of an inode has two forms. On the ext4 images it holds an extent
// header with entries from +12 on; on ext2 it holds 12 direct block numbers, so the single
// indirect one is at 4 * 12.
uint64_t inodeBlockArea(const char *name) { return structureOffset(name) + 0x28; }

// The byte offset of the n-th entry of a directory block (entry 0 is ".").
uint64_t direntAt(const Bytes &b, uint64_t block, int n) {
    // Goes from record to record by the 16-bit length at +4 of each, so the lengths before entry n
    // must still be intact: find the offset first, then damage it. A "." record of 12 bytes puts
    // entry 1 at block + 12.
    uint64_t at = block;
    for (int i = 0; i < n; ++i) at += load16(&b.at(at + 4));
    return at;
}

// Each damage is aimed at one check, named by its reason. A block size field of 7, for instance,
// would mean 1024 << 7 = 131072 bytes, over the 64 KiB ext allows. "Extents out of order" gives
// the third entry file block 0, behind the second one's. "Name longer than its record" claims 200
// bytes in the short record of ".". When adding a case, make sure that no earlier check answers
// for it.
const FsCase kFsCases[] = {
    {"truncated image", "small-ext4.img", [](Bytes &b) { b.resize(b.size() / 2); }, "larger than its volume"},
    {"image shorter than a superblock", "small-ext2.img", [](Bytes &b) { b.resize(1500); }, "too small"},
    {"no magic", "small-ext2.img", [](Bytes &b) { put16(b, kSb + 0x38, 0); }, "no ext2"},
    {"block size too large", "small-ext4.img", [](Bytes &b) { put32(b, kSb + 0x18, 7); }, "block size"},
    {"block size huge", "small-ext4.img", [](Bytes &b) { put32(b, kSb + 0x18, 0xFFFFFFFF); }, "block size"},
    {"block size larger than the image holds", "small-ext2.img", [](Bytes &b) { put32(b, kSb + 0x18, 2); }, ""},
    {"block count past the image", "small-ext2.img", [](Bytes &b) { put32(b, kSb + 0x04, 0xFFFFFFF0); }, "larger than its volume"},
    {"zero blocks per group", "small-ext4.img", [](Bytes &b) { put32(b, kSb + 0x20, 0); }, "blocks per group"},
    {"huge blocks per group", "small-ext4.img", [](Bytes &b) { put32(b, kSb + 0x20, 0xFFFFFFFF); }, "blocks per group"},
    {"zero inodes per group", "small-ext2.img", [](Bytes &b) { put32(b, kSb + 0x28, 0); }, "inodes per group"},
    {"huge inodes per group", "small-ext2.img", [](Bytes &b) { put32(b, kSb + 0x28, 0xFFFFFFFF); }, "inodes per group"},
    {"zero inode count", "small-ext4.img", [](Bytes &b) { put32(b, kSb + 0x00, 0); }, "inode count"},
    {"huge inode count", "small-ext4.img", [](Bytes &b) { put32(b, kSb + 0x00, 0xFFFFFFFF); }, "inode count"},
    {"inode size zero", "small-ext4.img", [](Bytes &b) { put16(b, kSb + 0x58, 0); }, "inode size"},
    {"inode size odd", "small-ext4.img", [](Bytes &b) { put16(b, kSb + 0x58, 129); }, "inode size"},
    {"inode size over a block", "small-ext4.img", [](Bytes &b) { put16(b, kSb + 0x58, 32768); }, "inode size"},
    {"unknown revision", "small-ext2.img", [](Bytes &b) { put32(b, kSb + 0x4C, 9); }, "revision"},
    {"unknown incompatible feature", "small-ext2.img",
     [](Bytes &b) { put32(b, kSb + 0x60, get32(b, kSb + 0x60) | 0x80000000u); }, "unknown incompatible"},
    {"encrypted", "small-ext4.img", [](Bytes &b) { put32(b, kSb + 0x60, get32(b, kSb + 0x60) | 0x10000u); }, "\"encrypt\""},
    {"compressed", "small-ext2.img", [](Bytes &b) { put32(b, kSb + 0x60, get32(b, kSb + 0x60) | 0x1u); }, "\"compression\""},
    {"descriptors past the image", "small-ext4.img",
     [](Bytes &b) { put16(b, kSb + 0xFE, 1024); put32(b, kSb + 0x20, 8); put32(b, kSb + 0x28, 8); put32(b, kSb, 2040); },
     "outside"},
    {"inode table outside", "small-ext4.img", [](Bytes &b) { put32(b, descriptorTableOf(b) + 8, 0xFFFFFFF0); }, "inode table"},
    {"inode table outside (32-bit descriptors)", "small-ext2.img",
     [](Bytes &b) { put32(b, descriptorTableOf(b) + 8, 5000); }, "inode table"},
    {"root is not a directory", "small-ext4.img",
     [](Bytes &b) { put16(b, structureOffset("ext4.inode.root"), 0x81A4); }, "not a directory"},
    {"root extent header without magic", "small-ext4.img",
     [](Bytes &b) { put16(b, inodeBlockArea("ext4.inode.root"), 0x1234); }, "magic"},
    {"extent tree too deep", "small-ext4.img",
     [](Bytes &b) { put16(b, inodeBlockArea("ext4.inode.dir") + 6, 6); }, "depth"},
    {"more extents than room", "small-ext4.img",
     [](Bytes &b) { put16(b, inodeBlockArea("ext4.inode.dir") + 2, 5); }, "more entries"},
    {"extent node pointing at itself", "small-ext4.img",
     [](Bytes &b) {
         // A loop made out of a valid leaf. The answer expected is about the depth: a child has to
         // be shallower than the node that names it, which a node naming itself cannot be. That is
         // what ends the descent.
         uint64_t node = fragNode();
         put16(b, node + 6, 1);  // now an index node...
         // Index entries name blocks, not bytes; this image has 1 KiB blocks, so a node at byte
         // 51200 would be block 50.
         put32(b, node + 12 + 4, static_cast<uint32_t>(node / 1024));  // ...whose first child is itself
         // Bits 32 to 47 of the child's block number. In the leaf these two bytes were the low
         // half of an extent's start, so left alone they would point the index far outside the
         // image and another check would answer.
         put16(b, node + 12 + 8, 0);
     },
     "depth"},
    {"extent index outside", "small-ext4.img",
     [](Bytes &b) { put32(b, inodeBlockArea("ext4.inode.frag") + 12 + 4, 0xFFFFFFF0); }, "outside"},
    {"extent outside", "small-ext4.img", [](Bytes &b) { put32(b, fragNode() + 12 * 3 + 8, 0xFFFFFF00); }, "outside"},
    {"extents out of order", "small-ext4.img", [](Bytes &b) { put32(b, fragNode() + 12 * 3, 0); }, "order"},
    {"record length zero", "small-ext4.img",
     [](Bytes &b) { put16(b, direntAt(b, structureOffset("ext4.block.dir"), 2) + 4, 0); }, "record length"},
    {"record length unaligned", "small-ext2.img",
     [](Bytes &b) { put16(b, direntAt(b, structureOffset("ext2.block.dir"), 1) + 4, 13); }, "record length"},
    {"record length past the block", "small-ext2.img",
     [](Bytes &b) { put16(b, direntAt(b, structureOffset("ext2.block.dir"), 3) + 4, 0xFFFC); }, "record length"},
    {"name longer than its record", "small-ext4.img",
     [](Bytes &b) { b.at(direntAt(b, structureOffset("ext4.block.dir"), 0) + 6) = 200; }, "name"},
    {"entry naming inode past the count", "small-ext2.img",
     [](Bytes &b) { put32(b, direntAt(b, structureOffset("ext2.block.dir"), 2), 0xFFFFFFF0); }, "does not exist"},
    {"indirect block outside", "small-ext2.img",
     [](Bytes &b) { put32(b, inodeBlockArea("ext2.inode.indirect") + 4 * 12, 0xFFFFFFF0); }, "outside"},
    {"double indirect entry outside", "small-ext2.img",
     [](Bytes &b) { put32(b, structureOffset("ext2.dind.indirect"), 0x7FFFFFFF); }, "outside"},
    {"data block outside", "small-ext2.img", [](Bytes &b) { put32(b, structureOffset("ext2.ind.indirect") + 8, 3000); }, "outside"},
    {"inode extra size too large", "small-ext4.img",
     [](Bytes &b) { put16(b, structureOffset("ext4.inode.frag") + 0x80, 0xFFFC); }, "extra size"},
};

// Also the forms the damage cases do not start from: revision 0 (no file types in entries, 16-bit
// name lengths, 128-byte inodes) and 64 KiB blocks.
TEST(DamagedFileSystems, TheUndamagedImagesReadInFull) {
    // The damage tests mean something only if the same walk succeeds on the intact images;
    // otherwise every case could fail for a reason of its own.
    for (const char *image : {"small-ext4.img", "small-ext2.img", "small-rev0.img", "small-64k.img"}) {
        SCOPED_TRACE(image);
        Bytes b = loadImage(image);
        WatchedSource source(b);
        EXPECT_TRUE(walkVolume(source)) << lastErrorText();
        ExtVolume fs;
        // A second mount, this time with the default options instead of the structure-only ones of
        // walkVolume.
        ASSERT_TRUE(fs.mount(source));
        for (int i = 1; i <= 40; ++i) {
            Inode inode;
            std::string name = "file-" + std::to_string(i) + ".txt";
            ASSERT_TRUE(resolvePath(fs, {"dir", name}, inode)) << lastErrorText();
            // The buffer is larger than the text and is then cut to the number of bytes read, so
            // the comparison also catches a file that reads too long or too short.
            std::string content(64, '\0');
            FileReader reader(fs, inode);
            content.resize(static_cast<size_t>(reader.readAt(0, &content[0], content.size())));
            EXPECT_EQ(content, "file " + std::to_string(i) + "\n");
        }
        Inode indirect;
        ASSERT_TRUE(resolvePath(fs, {"indirect.bin"}, indirect));
        // With 1 KiB blocks this file takes 293 of them: 12 direct, 256 through the single
        // indirect block and the last 25 through the double indirect one, so a full read uses all
        // three ways.
        EXPECT_EQ(indirect.size, 300000u);
        EXPECT_FALSE(fs.readInode(0, indirect));  // numbering starts at 1
        EXPECT_FALSE(fs.readInode(get32(b, kSb) + 1, indirect));  // past the superblock's count
    }
}

// A preallocated extent reads as zeros, whatever its blocks still hold.
TEST(DamagedFileSystems, UnwrittenExtentsReadAsZeros) {
    Bytes b = loadImage("small-ext4.img");
    const uint64_t stale = structureOffset("ext4.block.unwritten");
    // A check of the image itself: if these blocks held nothing but zeros, a reader that ignored
    // the unwritten mark would pass as well.
    ASSERT_NE(std::count(b.begin() + static_cast<long>(stale), b.begin() + static_cast<long>(stale + 16384), 0), 16384);
    MemorySource source(b.data(), b.size());
    ExtVolume fs;
    ASSERT_TRUE(fs.mount(source));
    Inode inode;
    ASSERT_TRUE(resolvePath(fs, {"unwritten.bin"}, inode));
    ASSERT_EQ(inode.size, 16384u);
    // Filled with 'x' so that the zeros counted below must have been written by the reader, and
    // longer than the file so that the answer 16384 shows the read ending at the file's size.
    std::vector<char> content(20000, 'x');
    FileReader reader(fs, inode);
    ASSERT_EQ(reader.readAt(0, content.data(), content.size()), 16384);
    EXPECT_EQ(std::count(content.begin(), content.begin() + 16384, 0), 16384);
}

TEST(DamagedFileSystems, EveryDamageEndsInAFailureAnswer) {
    std::map<std::string, Bytes> originals;
    for (const FsCase &c : kFsCases) {
        SCOPED_TRACE(c.name);
        // Each image is loaded once and copied for every case, so no damage carries over into the
        // next.
        if (!originals.count(c.image)) originals[c.image] = loadImage(c.image);
        Bytes b = originals[c.image];
        c.damage(b);
        // Made after the damage, because some cases shorten the vector.
        WatchedSource source(b);
        EXPECT_FALSE(walkVolume(source));
        EXPECT_FALSE(source.strayed);
        // Failing is not enough: the text must name the planted damage, or the case may have
        // stopped at some other check and tested nothing new.
        EXPECT_NE(std::string(lastErrorText()).find(c.reason), std::string::npos) << lastErrorText();
    }
}

TEST(DamagedFileSystems, LargeInodesCarryTimesPast2038) {
    uint8_t record[256] = {};
    record[0x00] = 0xA4;  // mode 0100644
    record[0x01] = 0x81;
    // As a signed number this is -2075066407, in 1904. With the epoch bits at 1, 2^32 is added and
    // it becomes 2219900889, in 2040.
    const uint32_t seconds = 0x8450FFD9u;  // read as signed: before 1970
    std::memcpy(record + 0x10, &seconds, 4);
    // The extra part begins at 0x80 and 32 bytes of it reach up to 0xA0, which takes in the epoch
    // word at 0x88. Only fields inside that length count as present.
    record[0x80] = 32;  // extra fields present
    Inode inode;
    ASSERT_TRUE(decodeInode(12, record, sizeof record, inode));
    EXPECT_EQ(inode.mtime, static_cast<int32_t>(seconds));
    // The low two bits of this word extend the seconds; the other 30 hold nanoseconds and stay
    // zero here.
    record[0x88] = 1;  // epoch bits
    ASSERT_TRUE(decodeInode(12, record, sizeof record, inode));
    EXPECT_EQ(inode.mtime, static_cast<int64_t>(static_cast<int32_t>(seconds)) + (1ll << 32));
}

// ---- Partition tables ----------------------------------------------------------------------

void fixGpt(Bytes &b) {
    // Makes both checksums match again after a change, so that the reader gets past them to the
    // check a case is about. The order matters: the array's checksum is stored at +88 inside the
    // header and is covered by the header's own, so it comes first.
    const uint64_t header = 512;
    uint64_t array = load64(&b.at(header + 72)) * 512;
    uint32_t entries = get32(b, header + 80), entrySize = get32(b, header + 84);
    put32(b, header + 88, crc32(&b.at(array), static_cast<size_t>(entries) * entrySize));
    // The header's checksum is defined with its own field taken as zero, so the old value has to
    // go before the new one is computed.
    put32(b, header + 16, 0);
    put32(b, header + 16, crc32(&b.at(header), get32(b, header + 12)));
}

// Array position and entry size come from the header, so take the offset before either is damaged.
// In an entry, the first sector is at +32 and the last, inclusive, at +40.
uint64_t gptEntry(const Bytes &b, int i) { return load64(&b.at(512 + 72)) * 512 + i * get32(b, 512 + 84); }
void put64(Bytes &b, uint64_t at, uint64_t v) {
    put32(b, at, static_cast<uint32_t>(v));
    put32(b, at + 4, static_cast<uint32_t>(v >> 32));
}
// The four 16-byte entries lie between byte 446 and the signature at 510. In each, the type is at
// +4, the start sector at +8 and the sector count at +12. Extended boot records have the same
// layout, so this serves for them too, added to the record's offset.
uint64_t mbrEntry(int i) { return 446 + 16 * i; }
// The second extended boot record: the first one's link, relative to the extended partition.
uint64_t secondEbr(const Bytes &b) {
    // Entry 1 of the MBR is the extended partition, whose first sector holds the first extended
    // boot record; entry 1 of that record links to the next.
    uint64_t ext = get32(b, mbrEntry(1) + 8);
    return (ext + get32(b, ext * 512 + mbrEntry(1) + 8)) * 512;
}

struct TableCase {
    const char *name;
    const char *image;
    std::function<void(Bytes &)> damage;
    const char *reason;
};

// GPT cases about a field's value renew the checksums, or the checksum would be what fails. The
// entry count and array position cases renew only the header's, over its 92 bytes, because fixGpt
// would try to sum an array that is not there. In the overlap case the second partition starts on
// the first one's last sector: ends are inclusive, so one shared sector is enough. The looping
// chain uses link 0, which, being relative to the extended partition, is the first boot record
// again.
const TableCase kTableCases[] = {
    // Running past the disk's end is a disk cut short (served as far as it goes), here over the extended one.
    {"primary past the disk", "small-mbr.img", [](Bytes &b) { put32(b, mbrEntry(0) + 12, 1u << 30); }, "overlap"},
    {"primary over the extended one", "small-mbr.img", [](Bytes &b) { put32(b, mbrEntry(0) + 12, 4096); }, "overlap"},
    {"two extended partitions", "small-mbr.img",
     [](Bytes &b) { b[mbrEntry(2) + 4] = 0x0F; put32(b, mbrEntry(2) + 8, 7000); put32(b, mbrEntry(2) + 12, 100); }, "extended"},
    {"extended boot record chain loops", "small-mbr.img",
     [](Bytes &b) { put32(b, secondEbr(b) + mbrEntry(1) + 8, 0); b[secondEbr(b) + mbrEntry(1) + 4] = 0x05; }, "loops"},
    {"logical partition leaves its container", "small-mbr.img",
     [](Bytes &b) { put32(b, secondEbr(b) + mbrEntry(0) + 12, 100000); }, "outside"},
    {"extended boot record without signature", "small-mbr.img", [](Bytes &b) { b[secondEbr(b) + 510] = 0; }, "extended boot"},
    {"GPT header checksum", "small-gpt.img", [](Bytes &b) { b[512 + 56] ^= 1; }, "header checksum"},
    {"GPT array checksum", "small-gpt.img", [](Bytes &b) { b[gptEntry(b, 0) + 60] ^= 1; }, "array checksum"},
    {"GPT header size", "small-gpt.img", [](Bytes &b) { put32(b, 512 + 12, 8000); fixGpt(b); }, "header size"},
    {"GPT entry size", "small-gpt.img", [](Bytes &b) { put32(b, 512 + 84, 3); fixGpt(b); }, "entry size"},
    {"GPT entry count", "small-gpt.img", [](Bytes &b) { put32(b, 512 + 80, 0xFFFFFFFF); put32(b, 512 + 16, 0); put32(b, 512 + 16, crc32(&b[512], 92)); }, "too many"},
    {"GPT array past the disk", "small-gpt.img", [](Bytes &b) { put64(b, 512 + 72, 1ull << 40); put32(b, 512 + 16, 0); put32(b, 512 + 16, crc32(&b[512], 92)); }, "outside"},
    {"GPT partition beyond any disk", "small-gpt.img", [](Bytes &b) { put64(b, gptEntry(b, 1) + 40, 1ull << 58); fixGpt(b); }, "outside"},
    {"GPT partition ends before it starts", "small-gpt.img", [](Bytes &b) { put64(b, gptEntry(b, 1) + 40, 10); fixGpt(b); }, "before"},
    {"GPT partitions overlap", "small-gpt.img",
     [](Bytes &b) { put64(b, gptEntry(b, 1) + 32, load64(&b[gptEntry(b, 0) + 40])); fixGpt(b); }, "overlap"},
    {"protective MBR without a GPT", "small-gpt.img", [](Bytes &b) { b[512] = 'X'; }, "without a GPT"},
    {"disk smaller than a sector", "small-mbr.img", [](Bytes &b) { b.resize(100); }, "smaller"},
};

TEST(DamagedPartitionTables, TheUndamagedTablesReadAsSfdiskWroteThem) {
    PartitionTable table;
    Bytes mbr = loadImage("small-mbr.img");
    ASSERT_TRUE(readPartitionTable(MemorySource(mbr.data(), mbr.size()), table)) << lastErrorText();
    EXPECT_EQ(table.kind, QZHDC_TABLE_MBR);
    ASSERT_EQ(table.partitions.size(), 3u);
    // Number, first sector and sector count. Logical partitions are numbered from 5 however few
    // primary ones there are, so 1 is followed by 5.
    const uint64_t expected[3][3] = {{1, 2048, 2048}, {5, 4200, 1024}, {6, 5400, 1024}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(table.partitions[i].number, expected[i][0]);
        EXPECT_EQ(table.partitions[i].offset, expected[i][1] * 512);
        EXPECT_EQ(table.partitions[i].size, expected[i][2] * 512);
    }
    Bytes gpt = loadImage("small-gpt.img");
    // The table still holds the three MBR partitions; finding two afterwards shows that a read
    // replaces the old content and does not add to it.
    ASSERT_TRUE(readPartitionTable(MemorySource(gpt.data(), gpt.size()), table)) << lastErrorText();
    EXPECT_EQ(table.kind, QZHDC_TABLE_GPT);
    ASSERT_EQ(table.partitions.size(), 2u);
    EXPECT_EQ(table.partitions[0].offset, 1u << 20);
    EXPECT_EQ(table.partitions[1].offset, 2u << 20);

    // A status byte no MBR has: the disk is taken as one file system without a table.
    mbr[mbrEntry(0)] = 0x12;
    ASSERT_TRUE(readPartitionTable(MemorySource(mbr.data(), mbr.size()), table));
    EXPECT_EQ(table.kind, QZHDC_TABLE_NONE);
    ASSERT_EQ(table.partitions.size(), 1u);
    EXPECT_EQ(table.partitions[0].size, mbr.size());
}

TEST(DamagedPartitionTables, EveryDamageEndsInAFailureAnswer) {
    for (const TableCase &c : kTableCases) {
        SCOPED_TRACE(c.name);
        Bytes b = loadImage(c.image);
        c.damage(b);
        WatchedSource source(b);
        PartitionTable table;
        // readPartitionTable is called directly here, without walkVolume to clear the text of the
        // case before.
        clearLastError();
        EXPECT_FALSE(readPartitionTable(source, table));
        // A failure must not leave the partitions found before it, which a caller could take for
        // the whole table.
        EXPECT_TRUE(table.partitions.empty());
        EXPECT_FALSE(source.strayed);
        EXPECT_NE(std::string(lastErrorText()).find(c.reason), std::string::npos) << lastErrorText();
    }
}

// A disk cut short is no damage: the partitions before the cut are kept whole, the one across it
// at the table's size, the logical ones past it left out; the table says where the disk ends.
TEST(DamagedPartitionTables, ADiskCutShortKeepsWhatLiesBeforeTheCut) {
    // The cuts fall on both sides of each structure. At 4096, p1 is whole and the first sector
    // missing is the extended boot record; at 4150 that record can be read, but p5 starts at 4200,
    // past the end; at 5300, p5 is whole and the record of p6 is gone. Sizes in the text are
    // rounded: 3000 sectors are 1.46 MiB, shown as 1.5.
    const struct {
        uint64_t sectors;  // where small-mbr.img is cut: p1 2048-4095, p5 4200-5223, p6 5400-6423
        std::vector<uint32_t> numbers;
        const char *cutShort;
    } cases[] = {
        {3000, {1}, "partition 1 lies outside the disk: the disk ends at 1.5 MiB"},
        {4096, {1}, "the extended boot record of partition 5 lies outside the disk: the disk ends at sector 4096"},
        {4150, {1, 5}, "partition 5 lies outside the disk: the disk ends at 2.0 MiB"},  // kept, refused when mounted
        {4800, {1, 5}, "partition 5 lies outside the disk"},
        {5300, {1, 5}, "the extended boot record of partition 6 lies outside the disk"},
        {6000, {1, 5, 6}, "partition 6 lies outside the disk"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sectors);
        Bytes b = loadImage("small-mbr.img");
        b.resize(c.sectors * 512);
        WatchedSource source(b);
        PartitionTable table;
        ASSERT_TRUE(readPartitionTable(source, table)) << lastErrorText();
        std::vector<uint32_t> numbers;
        for (const Partition &p : table.partitions) numbers.push_back(p.number);
        EXPECT_EQ(numbers, c.numbers);
        // At 3000 sectors only 952 of p1's 2048 are on the disk, yet the size stays the table's
        // and is not trimmed to the cut.
        EXPECT_EQ(table.partitions[0].size, 2048u * 512);
        EXPECT_NE(table.cutShort.find(c.cutShort), std::string::npos) << table.cutShort;
        EXPECT_FALSE(source.strayed);
    }
}

// ---- Through the entry points --------------------------------------------------------------

std::string asString(const Bytes &b) { return std::string(b.begin(), b.end()); }

TEST(DamagedDisks, TheEntryPointsAnswerFailureAndSayWhy) {
    qvtest::TempDir dir;
    Bytes encrypted = loadImage("small-ext4.img");
    put32(encrypted, kSb + 0x60, get32(encrypted, kSb + 0x60) | 0x10000u);
    // The sum takes the last four bytes of the 1024-byte superblock and covers the 1020 before
    // them, so it is renewed after the flag is set. Otherwise a checksum failure could answer in
    // place of the encryption.
    put32(encrypted, kSb + 0x3FC, crc32c(~0u, &encrypted[kSb], 0x3FC));  // as a real encrypted volume has it
    Bytes badTable = loadImage("small-gpt.img");
    badTable[512 + 56] ^= 1;
    Bytes badDir = loadImage("small-ext2.img");
    put16(badDir, direntAt(badDir, structureOffset("ext2.block.dir"), 1) + 4, 0);
    qvtest::writeFile(dir / "encrypted.img", asString(encrypted));
    qvtest::writeFile(dir / "bad-table.img", asString(badTable));
    qvtest::writeFile(dir / "bad-dir.img", asString(badDir));
    // The order of the paths gives the disk numbers used below, hd0 to hd3. The last file is never
    // written, which makes it the disk that cannot be opened.
    configureDisks({dir / "encrypted.img", dir / "bad-table.img", dir / "bad-dir.img", dir / "missing.img"});

    // The two kinds of entry points answer in opposite ways: for those that open something 0 is
    // the failure, for those that fill a list it is the success.
    EXPECT_EQ(QZHDC_OpenFileByRName("/hd0/p1/frag.bin"), 0u);
    EXPECT_NE(std::string(QZHDC_LastErrorText()).find("\"encrypt\""), std::string::npos) << QZHDC_LastErrorText();
    EXPECT_EQ(QZHDC_OpenFindFileByRName("/hd0/p1"), 0u);
    NvrVolumeEntry area[32];
    uint32_t count = 0;
    ASSERT_EQ(QZHDC_GetDriverListByRName("/hd0", area, &count), 0u);  // the volume is there, of kind ext4
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(area[0].fsKind, QZHDC_FS_EXT4);

    // Every configured disk is listed, also those that cannot be served; they show no volumes.
    std::vector<NvrDiskEntry> disks(4);
    // Set to the number of entries the array has room for, replacing the 1 left by the volume
    // list.
    count = 4;
    ASSERT_EQ(QZHDC_GetHardDiskList(disks.data(), &count), 0u);
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(disks[1].volumeCount, 0u);
    EXPECT_EQ(disks[3].volumeCount, 0u);
    // An entry from the list is what opens a disk, so one that cannot be served is refused only
    // here, with the reason in the error text.
    EXPECT_EQ(QZHDC_OpenHardDisk(&disks[1]), 0u);
    EXPECT_NE(std::string(QZHDC_LastErrorText()).find("checksum"), std::string::npos);
    EXPECT_EQ(QZHDC_OpenHardDisk(&disks[3]), 0u);
    EXPECT_EQ(QZHDC_OpenFindFileByRName("/hd1"), 0u);

    EXPECT_EQ(QZHDC_OpenFindFileByRName("/hd2/p1/dir"), 0u);
    EXPECT_NE(std::string(QZHDC_LastErrorText()).find("record length"), std::string::npos);
    std::string content;
    // The path runs through the root directory and not through the damaged "dir", so one broken
    // directory does not take the rest of the volume with it.
    EXPECT_TRUE(readFile("/hd2/p1/indirect.bin", content));  // what the damage does not touch still reads
    EXPECT_EQ(content.size(), 300000u);
}

}  // namespace
