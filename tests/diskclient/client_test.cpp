// The disk-client's entry points, called directly on images made by mke2fs and sfdisk: every
// listing and every byte read is compared with the source tree the images were made from.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "client_calls.h"
#include "qzhdc.h"
#include "test_images.h"
#include "test_support.h"

using namespace dctest;

namespace {

const std::vector<std::string> kDisks = {"mbr.img", "gpt.img", "ext2-1k.img", "ext4-4k.img", "gpt4k.img"};

uint32_t diskIndex(const std::string &file) {
    return static_cast<uint32_t>(std::find(kDisks.begin(), kDisks.end(), file) - kDisks.begin());
}

std::string volumePath(const VolumeLayout &v) {
    return "/hd" + std::to_string(diskIndex(v.disk)) + "/p" + std::to_string(v.number);
}

uint32_t fsKindOf(const std::string &fs) {
    return fs == "ext2" ? QZHDC_FS_EXT2 : fs == "ext3" ? QZHDC_FS_EXT3 : QZHDC_FS_EXT4;
}

uint64_t fileSize(const std::string &platformPath) {
    std::FILE *f = std::fopen(platformPath.c_str(), "rb");
    if (!f) return 0;
#if defined(_WIN32)
    _fseeki64(f, 0, SEEK_END);
    uint64_t size = static_cast<uint64_t>(_ftelli64(f));
#else
    fseeko(f, 0, SEEK_END);
    uint64_t size = static_cast<uint64_t>(ftello(f));
#endif
    std::fclose(f);
    return size;
}

bool allZero(const char *data, uint64_t length) {
    static const char zeros[65536] = {};
    for (uint64_t at = 0; at < length; at += sizeof zeros) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(sizeof zeros, length - at));
        if (std::memcmp(data + at, zeros, n) != 0) return false;
    }
    return true;
}

const uint64_t kReadWholeLimit = 64u << 20;  // larger (sparse) files are checked piece by piece

class DiskClient : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<std::string> paths;
        for (const std::string &d : kDisks) paths.push_back(imagePath("disks/" + d));
        configureDisks(paths);
    }
};

// ---- Disks and volumes -------------------------------------------------------------------

TEST_F(DiskClient, ListsTheConfiguredDisksWithTheirTables) {
    uint32_t count = 0;
    ASSERT_EQ(QZHDC_GetHardDiskList(nullptr, &count), 0u);
    ASSERT_EQ(count, kDisks.size());
    std::vector<NvrDiskEntry> disks(count);
    ASSERT_EQ(QZHDC_GetHardDiskList(disks.data(), &count), 0u);
    ASSERT_EQ(count, kDisks.size());
    for (uint32_t i = 0; i < count; ++i) {
        SCOPED_TRACE(kDisks[i]);
        EXPECT_EQ(disks[i].index, i);
        EXPECT_EQ(std::string(disks[i].name), "hd" + std::to_string(i));
        EXPECT_EQ(std::string(disks[i].label), kDisks[i]);
        uint64_t size = disks[i].sizeLow | (static_cast<uint64_t>(disks[i].sizeHigh) << 32);
        EXPECT_EQ(size, fileSize(imagePath("disks/" + kDisks[i])));
        uint32_t volumes = 0, sectorSize = 0;
        std::string table;
        for (const VolumeLayout &v : layout())
            if (v.disk == kDisks[i]) ++volumes, table = v.table, sectorSize = v.sectorSize;
        EXPECT_EQ(disks[i].volumeCount, volumes);
        EXPECT_EQ(disks[i].tableKind, table == "mbr" ? QZHDC_TABLE_MBR : table == "gpt" ? QZHDC_TABLE_GPT : QZHDC_TABLE_NONE);
        EXPECT_EQ(disks[i].sectorSize, sectorSize);
    }

    // Room for fewer: only that many are filled, and the count says so.
    std::vector<NvrDiskEntry> two(2);
    count = 2;
    ASSERT_EQ(QZHDC_GetHardDiskList(two.data(), &count), 0u);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(std::memcmp(&two[1], &disks[1], sizeof two[1]), 0);
    EXPECT_EQ(QZHDC_GetHardDiskList(two.data(), nullptr), 1u);

    configureDisks({});
    ASSERT_EQ(QZHDC_GetHardDiskList(nullptr, &count), 0u);
    EXPECT_EQ(count, 0u);
}

TEST_F(DiskClient, ListsTheVolumesOfEachDisk) {
    uint32_t count = static_cast<uint32_t>(kDisks.size());
    std::vector<NvrDiskEntry> disks(count);
    ASSERT_EQ(QZHDC_GetHardDiskList(disks.data(), &count), 0u);
    for (uint32_t i = 0; i < count; ++i) {
        SCOPED_TRACE(kDisks[i]);
        std::vector<VolumeLayout> expected;
        for (const VolumeLayout &v : layout())
            if (v.disk == kDisks[i]) expected.push_back(v);

        uint32_t disk = QZHDC_OpenHardDisk(&disks[i]);
        ASSERT_NE(disk, 0u);
        NvrVolumeEntry area[32];
        std::memset(area, 0, sizeof area);
        uint32_t n = 12345;
        ASSERT_EQ(QZHDC_GetDriverList(disk, area, &n), 0u);
        ASSERT_EQ(n, expected.size());
        for (uint32_t k = 0; k < n; ++k) {
            EXPECT_EQ(area[k].number, expected[k].number);
            EXPECT_EQ(area[k].sizeLow | (static_cast<uint64_t>(area[k].sizeHigh) << 32), expected[k].size);
            EXPECT_EQ(area[k].fsKind, fsKindOf(expected[k].fs));
        }
        EXPECT_EQ(QZHDC_CloseHandle(disk), 0u);

        // The same through the path forms.
        std::string path = "/hd" + std::to_string(i);
        NvrVolumeEntry byName[32];
        uint32_t m = 0;
        ASSERT_EQ(QZHDC_GetDriverListByRName(path.c_str(), byName, &m), 0u);
        ASSERT_EQ(m, n);
        EXPECT_EQ(std::memcmp(byName, area, n * sizeof area[0]), 0);
        uint32_t named = QZHDC_OpenHardDiskByRName(path.c_str());
        EXPECT_NE(named, 0u);
        EXPECT_EQ(QZHDC_CloseHandle(named), 0u);
    }
}

TEST_F(DiskClient, RefusesStaleOrUnknownDiskEntries) {
    uint32_t count = 1;
    NvrDiskEntry disk;
    ASSERT_EQ(QZHDC_GetHardDiskList(&disk, &count), 0u);
    NvrDiskEntry stale = disk;
    stale.identity ^= 1;
    EXPECT_EQ(QZHDC_OpenHardDisk(&stale), 0u);
    NvrDiskEntry missing = disk;
    missing.index = 99;
    EXPECT_EQ(QZHDC_OpenHardDisk(&missing), 0u);
    EXPECT_EQ(QZHDC_OpenHardDisk(nullptr), 0u);
    // The configuration changed under the entry: hd0 is now another image.
    configureDisks({imagePath("disks/gpt.img")});
    EXPECT_EQ(QZHDC_OpenHardDisk(&disk), 0u);
    EXPECT_NE(std::string(QZHDC_LastErrorText()).find("stale"), std::string::npos);

    EXPECT_EQ(QZHDC_OpenHardDiskByRName("/hd7"), 0u);
    EXPECT_EQ(QZHDC_OpenHardDiskByRName("/hd0/p1"), 0u);
    uint32_t byDir = QZHDC_OpenHardDiskByDir("/hd0/p1/deep/a");
    EXPECT_NE(byDir, 0u);
    EXPECT_EQ(QZHDC_CloseHandle(byDir), 0u);
    EXPECT_EQ(QZHDC_OpenHardDiskByDir("/hd0/p1/no-such-dir"), 0u);
    EXPECT_EQ(QZHDC_OpenHardDiskByDir("/hd0/p1/empty.txt"), 0u);
    uint32_t empty = QZHDC_OpenHardDiskByDir("/hd0/p1/emptydir");
    EXPECT_NE(empty, 0u);
    EXPECT_EQ(QZHDC_CloseHandle(empty), 0u);
}

// ---- The file systems against the source tree ----------------------------------------------

// Every directory of the tree lists exactly its entries, with kind, size, time and permissions;
// every file reads back byte for byte.
TEST_F(DiskClient, EveryVolumeHoldsTheSourceTree) {
    std::map<std::string, std::vector<const TreeEntry *>> children;
    children[""];
    for (const TreeEntry &e : manifest()) {
        size_t slash = e.path.rfind('/');
        children[slash == std::string::npos ? "" : e.path.substr(0, slash)].push_back(&e);
        if (e.type == 'd') children[e.path];
    }
    for (const VolumeLayout &v : layout()) {
        SCOPED_TRACE(v.disk + " p" + std::to_string(v.number));
        std::string root = volumePath(v);
        unsigned sampled = 0;
        for (const auto &dir : children) {
            SCOPED_TRACE(dir.first);
            std::vector<Listed> listed;
            std::string path = root + (dir.first.empty() ? "" : "/" + dir.first);
            bool opened = listPath(path, listed);
            ASSERT_EQ(opened, !dir.second.empty() || dir.first.empty()) << QZHDC_LastErrorText();
            std::map<std::string, Listed> byName;
            for (const Listed &l : listed) byName[l.name()] = l;
            if (dir.first.empty()) byName.erase("lost+found");
            ASSERT_EQ(byName.size(), dir.second.size());
            for (const TreeEntry *e : dir.second) {
                std::string name = e->path.substr(e->path.rfind('/') == std::string::npos ? 0 : e->path.rfind('/') + 1);
                SCOPED_TRACE(name);
                ASSERT_EQ(byName.count(name), 1u);
                const NvrEntryInfo &info = byName[name].info;
                uint16_t kind = e->type == 'f' ? QZHDC_ENTRY_FILE : e->type == 'd' ? QZHDC_ENTRY_DIRECTORY : QZHDC_ENTRY_SYMLINK;
                EXPECT_EQ(info.kind, kind);
                EXPECT_EQ(info.mtime, static_cast<uint32_t>(e->mtime));
                EXPECT_EQ(info.permissions, e->mode);
                if (e->type != 'd') {
                    EXPECT_EQ(byName[name].size(), e->size);
                }
                if (e->type != 'f' || e->size > kReadWholeLimit) continue;
                // Of the thousands of small files alike, a sample is read (all of them are listed).
                if (dir.first == "many" && ++sampled % 50 != 0) continue;
                std::string content;
                ASSERT_TRUE(readFile(root + "/" + e->path, content, 65536)) << QZHDC_LastErrorText();
                ASSERT_TRUE(content == readSource(e->path, 0, static_cast<size_t>(e->size)));
            }
        }
    }
}

// The 5 GiB sparse file: its data pieces (across 2 GiB and 4 GiB too) and the holes around them,
// reached with the 32-bit seeks, on every volume.
TEST_F(DiskClient, SparseFilesOverFourGibReadBackAroundEveryPiece) {
    const std::string file = "sparse/huge.bin";
    const std::vector<DataPiece> &pieces = dataPieces().at(file);
    uint64_t length = 0;
    for (const TreeEntry &e : manifest())
        if (e.path == file) length = e.size;
    ASSERT_GT(length, 5ull << 30);
    for (const VolumeLayout &v : layout()) {
        SCOPED_TRACE(v.disk + " p" + std::to_string(v.number));
        uint32_t h = QZHDC_OpenFileByRName((volumePath(v) + "/" + file).c_str());
        ASSERT_NE(h, 0u) << QZHDC_LastErrorText();
        EXPECT_EQ(static_cast<uint64_t>(QZHDC_GetFileLength(h)), length);
        for (const DataPiece &p : pieces) {
            uint64_t from = p.offset >= 4096 ? p.offset - 4096 : 0;
            uint64_t to = std::min(length, p.offset + p.length + 4096);
            ASSERT_TRUE(seekTo(h, from));
            std::string got(static_cast<size_t>(to - from), '\x55');
            ASSERT_EQ(QZHDC_ReadFile(h, &got[0], static_cast<uint32_t>(got.size())), static_cast<int32_t>(got.size()));
            ASSERT_TRUE(got == readSource(file, from, got.size())) << "piece at " << p.offset;
        }
        // Back from the end, and past the end.
        EXPECT_EQ(QZHDC_SeekFile(h, static_cast<uint32_t>(-10), 2), static_cast<uint32_t>(length - 10));
        EXPECT_EQ(static_cast<uint64_t>(QZHDC_GetFileCurrentPosition(h)), length - 10);
        char tail[64];
        ASSERT_EQ(QZHDC_ReadFile(h, tail, sizeof tail), 10);
        EXPECT_EQ(std::string(tail, 10), readSource(file, length - 10, 10));
        EXPECT_EQ(QZHDC_ReadFile(h, tail, sizeof tail), 0);
        EXPECT_EQ(QZHDC_CloseHandle(h), 0u);
    }
}

// Reads of odd sizes one after another, each starting where the last ended (in the middle of a
// block, of a run of blocks or of a hole), then at scattered offsets: every byte is the source's.
TEST_F(DiskClient, ReadsOfOddSizesInTurnReadEveryByteOfTheSource) {
    for (const VolumeLayout &v : layout()) {
        SCOPED_TRACE(v.disk + " p" + std::to_string(v.number));
        for (const char *file : {"sparse/holes.bin", "sizes/size-1000003", "sizes/size-4097"}) {
            SCOPED_TRACE(file);
            uint64_t length = 0;
            for (const TreeEntry &e : manifest())
                if (e.path == file) length = e.size;
            ASSERT_GT(length, 0u);
            const std::string source = readSource(file, 0, static_cast<size_t>(length));
            for (uint32_t chunk : {1000u, 4095u, 4096u, 4097u, 65537u}) {
                SCOPED_TRACE(chunk);
                std::string content;
                ASSERT_TRUE(readFile(volumePath(v) + "/" + file, content, chunk)) << QZHDC_LastErrorText();
                ASSERT_TRUE(content == source);
            }
            // And at offsets here and there, back and forth across the runs.
            const uint32_t h = QZHDC_OpenFileByRName((volumePath(v) + "/" + file).c_str());
            ASSERT_NE(h, 0u) << QZHDC_LastErrorText();
            for (uint64_t step = 0; step < 64; ++step) {
                const uint64_t at = step * 2654435761u % length;
                ASSERT_EQ(QZHDC_SeekFile(h, static_cast<uint32_t>(at), 0), at);
                std::string got(5000, '\0');
                const int32_t n = QZHDC_ReadFile(h, &got[0], static_cast<uint32_t>(got.size()));
                ASSERT_EQ(static_cast<uint64_t>(n), std::min<uint64_t>(got.size(), length - at)) << "at " << at;
                got.resize(static_cast<size_t>(n));
                ASSERT_TRUE(got == source.substr(static_cast<size_t>(at), got.size())) << "at " << at;
            }
            EXPECT_EQ(QZHDC_CloseHandle(h), 0u);
        }
    }
}

// Sequential reads reach the end of a file over 4 GiB; every byte outside the data pieces is zero.
TEST_F(DiskClient, SequentialReadsReachTheEndOfAFileOverFourGib) {
    const std::string file = "sparse/huge.bin";
    const std::vector<DataPiece> &pieces = dataPieces().at(file);
    for (const std::string volume : {"/hd2/p1", "/hd3/p1"}) {  // block map with triple indirection; extents
        SCOPED_TRACE(volume);
        uint32_t h = QZHDC_OpenFileByRName((volume + "/" + file).c_str());
        ASSERT_NE(h, 0u);
        const uint32_t chunk = 32u << 20;
        std::vector<char> buffer(chunk);
        uint64_t at = 0;
        for (;;) {
            int32_t got = QZHDC_ReadFile(h, buffer.data(), chunk);
            ASSERT_GE(got, 0);
            if (got == 0) break;
            uint64_t end = at + static_cast<uint64_t>(got);
            uint64_t cursor = at;
            for (const DataPiece &p : pieces) {
                uint64_t from = std::max(at, p.offset), to = std::min(end, p.offset + p.length);
                if (from >= to) continue;
                ASSERT_TRUE(allZero(&buffer[cursor - at], from - cursor)) << "in the hole before " << from;
                ASSERT_TRUE(std::string(&buffer[from - at], to - from) == readSource(file, from, to - from));
                cursor = to;
            }
            ASSERT_TRUE(allZero(&buffer[cursor - at], end - cursor)) << "in the hole after " << cursor;
            at = end;
        }
        EXPECT_EQ(at, static_cast<uint64_t>(QZHDC_GetFileLength(h)));
        EXPECT_EQ(static_cast<uint64_t>(QZHDC_GetFileCurrentPosition(h)), at);
        EXPECT_EQ(QZHDC_SeekFile(h, 0, 1), static_cast<uint32_t>(at));
        QZHDC_CloseHandle(h);
    }
}

TEST_F(DiskClient, SeekFollowsItsThirtyTwoBitContract) {
    const std::string file = "sizes/size-65537";
    uint32_t h = QZHDC_OpenFileByRName(("/hd3/p1/" + file).c_str());
    ASSERT_NE(h, 0u);
    // From the start the offset is unsigned; from the position and from the end it is signed. The
    // answer is the new position, and a refused seek leaves the position where it was.
    const struct {
        int64_t offset;
        uint32_t origin;
        int64_t position;  // -1: refused
    } cases[] = {
        {1000, 0, 1000},           {24, 1, 1024},          {-10, 1, 1014},
        {-1014, 1, 0},             {-1, 1, -1},            {0xFFFFFFF0ll, 0, 0xFFFFFFF0ll},
        {-0x7FFFFFF0ll, 1, 1ll << 31}, {0, 2, 65537},      {-1, 2, 65536},
        {10, 2, 65547},            {-65537, 2, 0},         {-65538, 2, -1},
        {0x7FFFFFFF, 1, 0x7FFFFFFF}, {0, 3, -1},           {100000, 0, 100000},
    };
    int64_t position = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + " from " + std::to_string(c.origin));
        uint32_t answer = QZHDC_SeekFile(h, static_cast<uint32_t>(c.offset), c.origin);
        if (c.position >= 0) position = c.position;
        EXPECT_EQ(answer, c.position >= 0 ? static_cast<uint32_t>(c.position) : 0xFFFFFFFFu);
        EXPECT_EQ(QZHDC_GetFileCurrentPosition(h), position);
    }
    char byte;
    ASSERT_EQ(QZHDC_SeekFile(h, static_cast<uint32_t>(-1), 2), 65536u);
    ASSERT_EQ(QZHDC_ReadFile(h, &byte, 1), 1);
    EXPECT_EQ(byte, readSource(file, 65536, 1)[0]);
    ASSERT_EQ(QZHDC_SeekFile(h, static_cast<uint32_t>(-1000), 1), 64537u);
    ASSERT_EQ(QZHDC_ReadFile(h, &byte, 1), 1);
    EXPECT_EQ(byte, readSource(file, 64537, 1)[0]);
    EXPECT_EQ(QZHDC_SeekFile(h, 100000, 0), 100000u);  // past the end: reads give nothing
    EXPECT_EQ(QZHDC_ReadFile(h, &byte, 1), 0);
    EXPECT_EQ(QZHDC_WriteFile(h, "x", 1), -1);
    QZHDC_CloseHandle(h);
}

// ---- Paths and searches ----------------------------------------------------------------------

TEST_F(DiskClient, SearchPathForms) {
    std::vector<std::string> disks = {"hd0", "hd1", "hd2", "hd3", "hd4"};
    EXPECT_EQ(namesOf("/"), disks);
    EXPECT_EQ(namesOf("/*"), disks);
    EXPECT_EQ(namesOf("/hd?"), disks);
    std::vector<std::string> mbrVolumes = {"p1", "p5", "p6"};
    EXPECT_EQ(namesOf("/hd0"), mbrVolumes);
    EXPECT_EQ(namesOf("/hd0/"), mbrVolumes);
    EXPECT_EQ(namesOf("/hd0/*"), mbrVolumes);
    EXPECT_EQ(namesOf("/hd0/p?"), mbrVolumes);
    EXPECT_EQ(namesOf("/hd0/p5*"), std::vector<std::string>{"p5"});

    std::vector<std::string> logs = {"abc.log", "abd.log"};
    for (std::string dir : {"/hd2/p1/names", "/hd1/p1/names"}) {
        EXPECT_EQ(namesOf(dir + "/*.log"), logs);
        EXPECT_EQ(namesOf(dir + "/ab?.log"), logs);
        EXPECT_EQ(namesOf(dir + "/abc*"), std::vector<std::string>{"abc.log"});
        EXPECT_EQ(namesOf(dir + "/x.txt"), std::vector<std::string>{"x.txt"});
        EXPECT_EQ(namesOf(dir + "/*.*"), namesOf(dir));
        EXPECT_EQ(namesOf(dir).size(), 7u);
        EXPECT_EQ(namesOf(dir), namesOf(dir + "/"));
        EXPECT_EQ(namesOf(dir), namesOf(dir + "/*"));
        EXPECT_TRUE(namesOf(dir + "/*.none").empty());
    }
    // No "." or ".." in any listing; an empty directory yields no search.
    std::vector<std::string> deep = namesOf("/hd3/p1/deep/a");
    EXPECT_EQ(deep, std::vector<std::string>{"b"});
    EXPECT_EQ(QZHDC_OpenFindFileByRName("/hd3/p1/emptydir"), 0u);

    // A chain of thousands of entries: every one, in one walk.
    EXPECT_EQ(namesOf("/hd3/p1/many").size(), 3000u);
    EXPECT_EQ(namesOf("/hd3/p1/many/entry-01*").size(), 100u);
}

TEST_F(DiskClient, PathsThatLeaveTheTreeOrBreakTheRulesAreRefused) {
    std::string tooLong = "/hd3/p1/" + std::string(256, 'n');
    std::string pathTooLong = "/hd3/p1";
    while (pathTooLong.size() <= 4096) pathTooLong += "/d";
    const char *refused[] = {
        "",                              // empty
        "hd3/p1/empty.txt",              // relative
        "/hd3//p1/empty.txt",            // empty name
        "/hd3/p1//empty.txt",
        "/hd3/p1/../p1/empty.txt",       // climbing out
        "/hd3/p1/deep/../empty.txt",
        "/hd3/p1/./empty.txt",
        "/hd3/p1/deep/a/..",
        tooLong.c_str(),
        pathTooLong.c_str(),
        "/hd9/p1/empty.txt",             // no such disk, volume or file
        "/hd03/p1/empty.txt",
        "/hd3/p2/empty.txt",
        "/hd3/p1/no-such-file",
        "/hd3/p1/empty.txt/",            // a file named as a directory
        "/hd3/p1/sizes",                 // a directory, a link: not files
        "/hd3/p1/link",
        "/hd3",
        "/",
    };
    for (const char *path : refused) {
        SCOPED_TRACE(path);
        EXPECT_EQ(QZHDC_OpenFileByRName(path), 0u);
        EXPECT_EQ(QZHDC_OpenAVFileByRName(path), 0u);
        EXPECT_STRNE(QZHDC_LastErrorText(), "");
    }
    for (const char *path : {"/hd3/p1/../..", "/hd3/p1/deep/../..", "/..", "/hd3/..", "//", "/hd3/p1/x//y"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(QZHDC_OpenFindFileByRName(path), 0u);
    }
    EXPECT_EQ(QZHDC_OpenFileByRName(nullptr), 0u);
    EXPECT_EQ(QZHDC_OpenFindFileByRName(nullptr), 0u);
}

// The chain stays in place and unchanged while its search is open, whatever else happens.
TEST_F(DiskClient, SearchChainStaysValidUntilItsHandleCloses) {
    uint32_t search = QZHDC_OpenFindFileByRName("/hd2/p1/many");
    ASSERT_NE(search, 0u);
    NvrFindEntry first;
    ASSERT_EQ(QZHDC_GetFindFile(search, &first), 0u);
    std::vector<NvrFindEntry> before;
    for (const NvrFindEntry *e = &first; e; e = e->link) before.push_back(*e);
    ASSERT_EQ(before.size(), 3000u);

    // Other searches open and close, files are read.
    for (int i = 0; i < 5; ++i) {
        uint32_t other = QZHDC_OpenFindFileByRName("/hd3/p1/many");
        ASSERT_NE(other, 0u);
        QZHDC_CloseHandle(other);
    }
    std::string content;
    ASSERT_TRUE(readFile("/hd2/p1/sizes/size-300000", content));

    size_t i = 0;
    for (const NvrFindEntry *e = &first; e; e = e->link, ++i)
        ASSERT_EQ(std::memcmp(e, &before[i], sizeof *e), 0) << "entry " << i;
    EXPECT_EQ(i, before.size());
    NvrFindEntry again;
    ASSERT_EQ(QZHDC_GetFindFile(search, &again), 0u);
    EXPECT_EQ(std::memcmp(&again, &first, sizeof first), 0);
    EXPECT_EQ(QZHDC_GetFindFile(search, nullptr), 1u);
    EXPECT_EQ(QZHDC_CloseHandle(search), 0u);
    EXPECT_EQ(QZHDC_GetFindFile(search, &again), 1u);
}

// Searches open at once, some closed before their chains are walked and their memory serving the
// searches opened after: every chain still open gives its whole listing, byte for byte, and also
// the small listings made from reused memory hold nothing of the large ones before them.
TEST_F(DiskClient, ManySearchesOpenAtOnceEachKeepTheirOwnChain) {
    const std::vector<std::string> paths = {"/hd2/p1/many", "/hd3/p1/many", "/hd3/p1/many/entry-01*", "/hd2/p1"};
    std::vector<std::vector<Listed>> expected(paths.size());
    for (size_t p = 0; p < paths.size(); ++p) ASSERT_TRUE(listPath(paths[p], expected[p])) << paths[p];

    struct Open {
        size_t path;
        uint32_t handle;
        NvrFindEntry first;
    };
    std::vector<Open> open;
    auto openOne = [&](size_t path) {
        Open o{path, QZHDC_OpenFindFileByRName(paths[path].c_str()), {}};
        ASSERT_NE(o.handle, 0u) << paths[path];
        ASSERT_EQ(QZHDC_GetFindFile(o.handle, &o.first), 0u);
        open.push_back(o);
    };
    for (size_t i = 0; i < 8; ++i) openOne(i % 2);
    // Closed early, their chains unwalked.
    for (size_t i : {6u, 3u, 0u}) {
        EXPECT_EQ(QZHDC_CloseHandle(open[i].handle), 0u);
        open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
    }
    for (size_t i = 0; i < 6; ++i) openOne(2 + i % 2);
    for (const Open &o : open) {
        SCOPED_TRACE(paths[o.path]);
        const std::vector<Listed> &want = expected[o.path];
        size_t i = 0;
        for (const NvrFindEntry *e = &o.first; e; e = e->link, ++i) {
            ASSERT_LT(i, want.size());
            ASSERT_EQ(std::memcmp(e->data, &want[i].info, sizeof want[i].info), 0) << "entry " << i;
        }
        EXPECT_EQ(i, want.size());
    }
    for (const Open &o : open) EXPECT_EQ(QZHDC_CloseHandle(o.handle), 0u);
}

// ---- Handles ---------------------------------------------------------------------------------

TEST_F(DiskClient, ClosedMadeUpAndWrongKindHandlesAreRefused) {
    uint32_t file = QZHDC_OpenFileByRName("/hd3/p1/sizes/size-1");
    uint32_t search = QZHDC_OpenFindFileByRName("/hd3/p1/sizes");
    uint32_t disk = QZHDC_OpenHardDiskByRName("/hd3");
    ASSERT_NE(file, 0u);
    ASSERT_NE(search, 0u);
    ASSERT_NE(disk, 0u);
    char buffer[16];
    NvrFindEntry entry;
    NvrVolumeEntry area[32];
    uint32_t count = 0;

    // Each handle serves only the calls of its kind.
    EXPECT_EQ(QZHDC_ReadFile(search, buffer, 1), -1);
    EXPECT_EQ(QZHDC_ReadFile(disk, buffer, 1), -1);
    EXPECT_EQ(QZHDC_GetFileLength(search), -1);
    EXPECT_EQ(QZHDC_SeekFile(disk, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(QZHDC_GetFindFile(file, &entry), 1u);
    EXPECT_EQ(QZHDC_GetDriverList(file, area, &count), 1u);
    EXPECT_EQ(QZHDC_GetDriverList(disk, area, &count), 0u);

    // Made-up handles.
    for (uint32_t forged : {0u, 0xFFFFFFFFu, file ^ 0x10000u, file + 1000u, 0x00010000u}) {
        EXPECT_EQ(QZHDC_ReadFile(forged, buffer, 1), -1);
        EXPECT_EQ(QZHDC_GetFileCurrentPosition(forged), -1);
        EXPECT_EQ(QZHDC_CloseHandle(forged), 1u);
    }

    // Closed handles stay refused, also once their slot serves a new handle.
    EXPECT_EQ(QZHDC_CloseHandle(file), 0u);
    EXPECT_EQ(QZHDC_CloseHandle(file), 1u);
    EXPECT_EQ(QZHDC_ReadFile(file, buffer, 1), -1);
    uint32_t reused = QZHDC_OpenFileByRName("/hd3/p1/sizes/size-1");
    ASSERT_NE(reused, 0u);
    EXPECT_NE(reused, file);
    EXPECT_EQ(QZHDC_ReadFile(file, buffer, 1), -1);
    EXPECT_EQ(QZHDC_ReadFile(reused, buffer, 1), 1);
    for (uint32_t h : {reused, search, disk}) EXPECT_EQ(QZHDC_CloseHandle(h), 0u);
}

// Separate handles, separate threads, at once: each reads its own files in small pieces.
TEST_F(DiskClient, SeparateHandlesReadFromSeparateThreadsAtOnce) {
    const std::vector<std::string> files = {"sizes/size-1000003", "sizes/size-300000", "sparse/holes.bin",
                                            "sizes/size-65537"};
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            const std::string &file = files[t % files.size()];
            std::string expected = readSource(file, 0, 4u << 20);
            std::string volume = t % 2 ? "/hd2/p1/" : "/hd0/p5/";
            for (int round = 0; round < 3; ++round) {
                std::string content;
                if (!readFile(volume + file, content, 4093) || content != expected) ++mismatches;
            }
        });
    }
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(mismatches.load(), 0);
}

// The client keeps volumes mounted between calls; a disk image replaced, truncated or removed
// between two calls must be seen by the second. The copies are dated an hour back, as a settled
// image on a recorder's disk would be.
TEST_F(DiskClient, AnImageChangedBetweenCallsIsReadAsItIsNow) {
    namespace fs = std::filesystem;
    const auto placeSettled = [](const std::string &from, const std::string &to) {
        qvtest::copyFile(imagePath("disks/" + from), to);
        fs::last_write_time(to, fs::file_time_type::clock::now() - std::chrono::hours(1));
    };
    configureDisks({imagePath("disks/ext2-1k.img")});
    const std::vector<std::string> firstNames = namesOf("/hd0/p1");
    configureDisks({imagePath("disks/csum.img")});
    const std::vector<std::string> secondNames = namesOf("/hd0/p1");
    ASSERT_FALSE(firstNames.empty());
    ASSERT_NE(firstNames, secondNames);

    qvtest::TempDir dir;
    const std::string disk = dir / "disk.img";
    placeSettled("ext2-1k.img", disk);
    configureDisks({disk});
    for (int round = 0; round < 3; ++round) EXPECT_EQ(namesOf("/hd0/p1"), firstNames) << round;

    placeSettled("csum.img", dir / "next.img");
    fs::rename(dir / "next.img", disk);
    EXPECT_EQ(namesOf("/hd0/p1"), secondNames) << "replaced";

    fs::resize_file(disk, fs::file_size(disk) / 2);
    std::vector<Listed> listed;
    EXPECT_FALSE(listPath("/hd0/p1", listed)) << "truncated";

    fs::remove(disk);
    EXPECT_FALSE(listPath("/hd0/p1", listed)) << "removed";

    // A changed list of disks takes effect at the next call.
    configureDisks({imagePath("disks/ext2-1k.img")});
    EXPECT_EQ(namesOf("/hd0/p1"), firstNames);
}

// An image rewritten in place with another volume of the same size, its modification time set back
// as it was: only its change time tells. The next call reads the volume it holds now, not the
// folders, inodes and index blocks kept from the one before.
TEST_F(DiskClient, AnImageRewrittenInPlaceIsReadAsItIsNow) {
    namespace fs = std::filesystem;
    qvtest::TempDir dir;
    const std::string disk = dir / "disk.img";
    qvtest::copyFile(imagePath("disks/csum.img"), disk);
    const auto settled = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(disk, settled);
    configureDisks({disk});
    const std::string hashed = "/hd0/p1/hashed/a-long-name-for-a-hashed-directory-entry-77";
    std::string content;
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(readFile("/hd0/p1/dir/file-1.txt", content)) << round;
        EXPECT_EQ(content, "checksum file 1\n");
        EXPECT_TRUE(readFile(hashed, content)) << round;
    }

    const std::string other = qvtest::readFile(imagePath("disks/journal-base.img"));
    ASSERT_EQ(other.size(), fs::file_size(disk));
    // Past the file system's clock tick, so that the change time moves.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
        std::fstream out(disk, std::ios::in | std::ios::out | std::ios::binary);
        out.write(other.data(), static_cast<std::streamsize>(other.size()));
    }
    fs::last_write_time(disk, settled);
    ASSERT_TRUE(readFile("/hd0/p1/dir/file-1.txt", content));
    EXPECT_EQ(content, "journal file 1\n");
    EXPECT_FALSE(readFile(hashed, content));
}

}  // namespace
