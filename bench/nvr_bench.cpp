// Recorder storage through the module and the reference disk-client, against the same bytes read
// with positional reads of the disk image and against e2fsprogs' own library: sequential reads,
// listing a folder (10 and 100 times a thousand entries), opening a file seven names deep, and
// reads on many threads.
#include <ext2fs/ext2fs.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "gbench_main.h"
#include "module_calls.h"
#include "module_read_benchmark.h"
#include "nvr_cases.h"
#include "quelvar.h"

namespace qvbench {
namespace {

using nvr::kChunkNames;
using nvr::kChunkSizes;
using nvr::kHugeDir;
using nvr::kHugeFactor;
using nvr::kSmallChunk;
using nvr::kSmallThreadCounts;
using nvr::kThreadChunk;
using nvr::kThreadCounts;

IOHandle *openModule() { return openThroughModule(kNvrBigFile, QUELVAR_NVR_AV); }

// Fills `buffer` with the next `size` bytes of the big file straight from the image; answers
// how many there were (fewer at the end of the file).
std::uint64_t readExtents(int image, ExtentCursor &cursor, char *buffer, std::uint64_t size) {
    std::uint64_t done = 0;
    while (done < size) {
        Extent piece = cursor.next(size - done);
        if (piece.length == 0) break;
        ssize_t got = pread(image, buffer + done, piece.length, static_cast<off_t>(piece.offset));
        if (got != static_cast<ssize_t>(piece.length)) return 0;
        done += piece.length;
    }
    return done;
}

// ---- sequential reads ---------------------------------------------------------------------

void moduleRead(benchmark::State &state, const DataSet &data, std::uint32_t chunk) {
    moduleReads(state, kNvrBigFile, QUELVAR_NVR_AV, data.bigSize, chunk);
}

void rawRead(benchmark::State &state, const DataSet &data, std::uint32_t chunk) {
    int image = open(data.image.c_str(), O_RDONLY);
    if (image < 0) return state.SkipWithError("open of the image failed");
    ExtentCursor cursor(data.extents);
    cursor.seek(threadStart(data.bigSize, state.threads(), state.thread_index(), chunk));
    std::vector<char> buffer(chunk);
    std::uint64_t total = 0;
    for (auto _ : state) {
        std::uint64_t got = readExtents(image, cursor, buffer.data(), chunk);
        total += got;
        if (got < chunk) cursor.rewind();
    }
    close(image);
    state.SetBytesProcessed(static_cast<std::int64_t>(total));
    if (total == 0) state.SkipWithError("pread read nothing");
}

// e2fsprogs' library on the same image: the file system opened once, then one file read through.
struct Ext2Volume {
    ext2_filsys fs = nullptr;
    explicit Ext2Volume(const std::string &image) {
        if (ext2fs_open(image.c_str(), EXT2_FLAG_64BITS, 0, 0, unix_io_manager, &fs) != 0) fs = nullptr;
    }
    ~Ext2Volume() {
        if (fs) ext2fs_close_free(&fs);
    }
    Ext2Volume(const Ext2Volume &) = delete;
    Ext2Volume &operator=(const Ext2Volume &) = delete;
    ext2_ino_t lookup(const char *path) const {
        ext2_ino_t ino = 0;
        if (!fs || ext2fs_namei(fs, EXT2_ROOT_INO, EXT2_ROOT_INO, path, &ino) != 0) return 0;
        return ino;
    }
};

void ext2fsRead(benchmark::State &state, const DataSet &data, std::uint32_t chunk) {
    Ext2Volume volume(data.image);
    ext2_ino_t ino = volume.lookup("/big.bin");
    ext2_file_t file = nullptr;
    if (!ino || ext2fs_file_open(volume.fs, ino, 0, &file) != 0) return state.SkipWithError("ext2fs open failed");
    std::vector<char> buffer(chunk);
    std::uint64_t total = 0;
    for (auto _ : state) {
        unsigned int got = 0;
        ext2fs_file_read(file, buffer.data(), chunk, &got);
        total += got;
        if (got < chunk) ext2fs_file_llseek(file, 0, EXT2_SEEK_SET, nullptr);
    }
    ext2fs_file_close(file);
    state.SetBytesProcessed(static_cast<std::int64_t>(total));
    if (total == 0) state.SkipWithError("ext2fs_file_read read nothing");
}

// ---- listing ------------------------------------------------------------------------------

std::size_t moduleListing() {
    NvrFindEntry entry;
    return listThroughModule(std::string(kNvrManyDir) + "/*", &entry);
}

// What the disk-client delivers per entry (kind, size, time) needs the entry's inode, so the
// baseline reads each one too.
struct Ext2Listing {
    ext2_filsys fs;
    std::size_t count = 0;
};

int countEntry(ext2_dir_entry *dirent, int, int, char *, void *priv) {
    auto *listing = static_cast<Ext2Listing *>(priv);
    int nameLength = ext2fs_dirent_name_len(dirent);
    bool dots = (nameLength == 1 && dirent->name[0] == '.') ||
                (nameLength == 2 && dirent->name[0] == '.' && dirent->name[1] == '.');
    ext2_inode inode;
    if (!dots && ext2fs_read_inode(listing->fs, dirent->inode, &inode) == 0) ++listing->count;
    return 0;
}

std::size_t ext2fsListing(const Ext2Volume &volume, ext2_ino_t dir) {
    Ext2Listing listing{volume.fs};
    if (ext2fs_dir_iterate(volume.fs, dir, 0, nullptr, countEntry, &listing) != 0) return 0;
    return listing.count;
}

void moduleList(benchmark::State &state, const DataSet &data) {
    for (auto _ : state) {
        if (moduleListing() != data.fileCount) return state.SkipWithError("listing gave the wrong count");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * data.fileCount));
}

void ext2fsList(benchmark::State &state, const DataSet &data) {
    Ext2Volume volume(data.image);
    for (auto _ : state) {
        if (ext2fsListing(volume, volume.lookup("/many")) != data.fileCount)
            return state.SkipWithError("ext2fs listing gave the wrong count");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * data.fileCount));
}

// ---- the large folder and the deep path -------------------------------------------------

std::size_t hugeCount(const DataSet &data) { return data.fileCount * kHugeFactor; }

std::string nvrPath(const std::string &inside) { return "QZNVR://hd0/p1/" + inside; }

// The file in the middle of the large folder, by its path inside the volume.
std::string deepFile(const DataSet &data) {
    char name[32];
    std::snprintf(name, sizeof name, "/f%06zu", hugeCount(data) / 2);
    return std::string(kHugeDir) + name;
}

// The local copy of the data set's tree, beside the image.
std::string localPath(const DataSet &data, const std::string &inside) {
    return data.image.substr(0, data.image.rfind('/')) + "/tree/" + inside;
}

// The platform's floor for a listing: the directory's blocks and the inode-table blocks of its
// entries fetched with positional reads of the image, contiguous blocks in one read, and each
// entry's inode read for what a listing tells (type, size, time), its inodes in number order.
// Where the blocks lie is found once with e2fsprogs' library, before the timing.
class RawListing {
public:
    RawListing(const std::string &image, const char *path) : image_(open(image.c_str(), O_RDONLY)) {
        Ext2Volume volume(image);
        ext2_ino_t dir = volume.lookup(path);
        if (!dir || image_ < 0) return;
        ext2_filsys fs = volume.fs;
        blockSize_ = fs->blocksize;
        inodeSize_ = EXT2_INODE_SIZE(fs->super);
        inodesPerGroup_ = fs->super->s_inodes_per_group;
        for (dgrp_t g = 0; g < fs->group_desc_count; ++g) tables_.push_back(ext2fs_inode_table_loc(fs, g));
        ext2fs_block_iterate3(fs, dir, BLOCK_FLAG_READ_ONLY | BLOCK_FLAG_DATA_ONLY, nullptr, addBlock, this);
        directory_.resize(directoryBlocks_ * blockSize_);
    }
    ~RawListing() {
        if (image_ >= 0) close(image_);
    }
    RawListing(const RawListing &) = delete;
    RawListing &operator=(const RawListing &) = delete;

    // The number of entries ("." and ".." left out); 0 when a read fails.
    std::size_t list() {
        std::uint64_t at = 0;
        for (const Extent &run : runs_) {
            if (!readAll(directory_.data() + at, run.length, run.offset)) return 0;
            at += run.length;
        }
        inodes_.clear();
        for (std::uint64_t block = 0; block < at; block += blockSize_) {
            for (std::uint64_t e = block; e + 8 <= block + blockSize_;) {
                const unsigned char *record = &directory_[e];
                std::uint32_t inode = load32(record);
                std::uint32_t length = record[4] | (record[5] << 8);
                std::uint32_t nameLength = record[6];
                bool dots = nameLength <= 2 && record[8] == '.' && (nameLength == 1 || record[9] == '.');
                if (inode != 0 && nameLength != 0 && !dots) inodes_.push_back(inode);
                if (length < 8) break;
                e += length;
            }
        }
        std::sort(inodes_.begin(), inodes_.end());
        return readInodes() ? inodes_.size() : 0;
    }

private:
    static std::uint32_t load32(const unsigned char *p) {
        return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    }

    static int addBlock(ext2_filsys fs, blk64_t *block, e2_blkcnt_t, blk64_t, int, void *self) {
        auto *listing = static_cast<RawListing *>(self);
        std::uint64_t offset = *block * fs->blocksize;
        std::vector<Extent> &runs = listing->runs_;
        if (!runs.empty() && runs.back().offset + runs.back().length == offset)
            runs.back().length += fs->blocksize;
        else
            runs.push_back({offset, fs->blocksize});
        ++listing->directoryBlocks_;
        return 0;
    }

    bool readAll(unsigned char *to, std::uint64_t length, std::uint64_t offset) const {
        return pread(image_, to, length, static_cast<off_t>(offset)) == static_cast<ssize_t>(length);
    }

    std::uint64_t inodeOffset(std::uint32_t inode) const {
        std::uint64_t group = (inode - 1) / inodesPerGroup_;
        return tables_[group] * blockSize_ + static_cast<std::uint64_t>((inode - 1) % inodesPerGroup_) * inodeSize_;
    }

    // Every table block that holds a listed inode, runs of neighbouring blocks in one read each.
    bool readInodes() {
        std::size_t first = 0;
        while (first < inodes_.size()) {
            std::uint64_t start = inodeOffset(inodes_[first]) / blockSize_ * blockSize_;
            std::uint64_t end = start + blockSize_;
            std::size_t last = first + 1;
            while (last < inodes_.size() && end - start < kMostPerRead) {
                std::uint64_t at = inodeOffset(inodes_[last]);
                if (at < start || at > end) break;  // another table, or a block that is not needed
                end = std::max(end, at / blockSize_ * blockSize_ + blockSize_);
                ++last;
            }
            table_.resize(end - start);
            if (!readAll(table_.data(), end - start, start)) return false;
            for (std::size_t i = first; i < last; ++i) {
                const unsigned char *record = &table_[inodeOffset(inodes_[i]) - start];
                checksum_ += (record[0] | (record[1] << 8)) + load32(record + 4) + load32(record + 0x10);
            }
            first = last;
        }
        return true;
    }

    static constexpr std::uint64_t kMostPerRead = 1 << 20;
    int image_;
    std::uint64_t blockSize_ = 0, inodeSize_ = 0, inodesPerGroup_ = 0, directoryBlocks_ = 0;
    std::vector<std::uint64_t> tables_;  // each group's inode table, as a block number
    std::vector<Extent> runs_;           // the directory's blocks, as byte runs of the image
    std::vector<unsigned char> directory_, table_;
    std::vector<std::uint32_t> inodes_;
    std::uint64_t checksum_ = 0;  // keeps the decoding from being optimised away
};

void moduleListFolder(benchmark::State &state, std::string pattern, std::size_t count) {
    NvrFindEntry entry;
    for (auto _ : state) {
        if (listThroughModule(pattern, &entry) != count) return state.SkipWithError("listing gave the wrong count");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

void rawListFolder(benchmark::State &state, const DataSet &data, std::string path, std::size_t count) {
    RawListing listing(data.image, path.c_str());
    for (auto _ : state) {
        if (listing.list() != count) return state.SkipWithError("the raw walk gave the wrong count");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

// Open, read one byte, close: through the module, and the kernel on the local copy.
void moduleOpenDeep(benchmark::State &state, const DataSet &data) {
    const std::string path = nvrPath(deepFile(data));
    char byte;
    for (auto _ : state) {
        IOHandle *file = openThroughModule(path, QUELVAR_NVR_AV);
        if (!file || Quelvar_ReadFile(file, &byte, 1) != 1) return state.SkipWithError("open or read failed");
        Quelvar_CloseHandle(file);
    }
}

void rawOpenDeep(benchmark::State &state, const DataSet &data) {
    const std::string path = localPath(data, deepFile(data));
    char byte;
    for (auto _ : state) {
        int file = open(path.c_str(), O_RDONLY);
        if (file < 0 || read(file, &byte, 1) != 1) return state.SkipWithError("open or read failed");
        close(file);
    }
}

// Reads `size` bytes at `position` through the module; empty when it cannot.
std::vector<char> moduleBytes(std::uint64_t position, std::uint32_t size) {
    std::vector<char> bytes(size);
    IOHandle *file = openModule();
    if (!file) return {};
    Quelvar_SeekFile(file, static_cast<std::int64_t>(position), QUELVAR_SEEK_BEGIN);
    bytes.resize(Quelvar_ReadFile(file, bytes.data(), size));
    Quelvar_CloseHandle(file);
    return bytes;
}

std::vector<char> imageBytes(const DataSet &data, std::uint64_t position, std::uint32_t size) {
    std::vector<char> bytes(size);
    int image = open(data.image.c_str(), O_RDONLY);
    if (image < 0) return {};
    ExtentCursor cursor(data.extents);
    cursor.seek(position);
    bytes.resize(readExtents(image, cursor, bytes.data(), size));
    close(image);
    return bytes;
}

}  // namespace

bool checkBeforeTiming(const DataSet &data) {
    bool ok = true;
    // The first bytes, and a read that runs past the end of the file.
    const std::uint64_t positions[] = {0, data.bigSize > 40000 ? data.bigSize - 40000 : 0};
    for (std::uint64_t position : positions) {
        std::vector<char> viaModule = moduleBytes(position, 65536);
        if (viaModule.empty() || viaModule != imageBytes(data, position, 65536)) {
            std::cerr << "the module's read of " << kNvrBigFile << " at " << position
                      << " differs from the image's bytes (" << viaModule.size() << " bytes read)\n";
            ok = false;
        }
    }
    Ext2Volume volume(data.image);
    std::size_t listed = moduleListing();
    if (listed != data.fileCount || ext2fsListing(volume, volume.lookup("/many")) != data.fileCount) {
        std::cerr << "the module lists " << listed << " entries of " << kNvrManyDir << ", there are "
                  << data.fileCount << '\n';
        ok = false;
    }
    const std::size_t huge = hugeCount(data);
    NvrFindEntry entry;
    std::size_t hugeListed = listThroughModule(nvrPath(kHugeDir) + "/*", &entry);
    std::size_t hugeWalked = RawListing(data.image, (std::string("/") + kHugeDir).c_str()).list();
    std::size_t manyWalked = RawListing(data.image, "/many").list();
    if (hugeListed != huge || hugeWalked != huge || manyWalked != data.fileCount) {
        std::cerr << "the large folder: the module lists " << hugeListed << " entries, the raw walk " << hugeWalked
                  << ", there are " << huge << " (the small folder's raw walk: " << manyWalked << ")\n";
        ok = false;
    }
    IOHandle *deep = openThroughModule(nvrPath(deepFile(data)), QUELVAR_NVR_AV);
    if (!deep) {
        std::cerr << "the module cannot open " << deepFile(data) << '\n';
        ok = false;
    } else {
        Quelvar_CloseHandle(deep);
    }
    return ok;
}

void registerBenchmarks(const DataSet &data) {
    const DataSet *d = &data;
    for (int i = 0; i < 2; ++i) {
        std::string name = std::string("nvr_read/") + kChunkNames[i];
        std::uint32_t chunk = kChunkSizes[i];
        tune(benchmark::RegisterBenchmark((name + "/module").c_str(), moduleRead, *d, chunk));
        tune(benchmark::RegisterBenchmark((name + "/raw").c_str(), rawRead, *d, chunk));
        tune(benchmark::RegisterBenchmark((name + "/ext2fs").c_str(), ext2fsRead, *d, chunk));
    }
    tune(benchmark::RegisterBenchmark("nvr_list/module", moduleList, *d));
    tune(benchmark::RegisterBenchmark("nvr_list/ext2fs", ext2fsList, *d));
    tune(benchmark::RegisterBenchmark("nvr_list_raw/module", moduleListFolder, std::string(kNvrManyDir) + "/*",
                                      data.fileCount));
    tune(benchmark::RegisterBenchmark("nvr_list_raw/raw", rawListFolder, *d, std::string("/many"), data.fileCount));
    tune(benchmark::RegisterBenchmark("nvr_list_huge/module", moduleListFolder, nvrPath(kHugeDir) + "/*",
                                      hugeCount(data)));
    tune(benchmark::RegisterBenchmark("nvr_list_huge/raw", rawListFolder, *d, std::string("/") + kHugeDir,
                                      hugeCount(data)));
    tune(benchmark::RegisterBenchmark("nvr_open_deep/module", moduleOpenDeep, *d));
    tune(benchmark::RegisterBenchmark("nvr_open_deep/raw", rawOpenDeep, *d));
    for (int threads : kSmallThreadCounts) {
        std::string n = std::to_string(threads);
        tune(benchmark::RegisterBenchmark(("nvr_threads_4k/module/" + n).c_str(), moduleRead, *d, kSmallChunk))
            ->Threads(threads);
        tune(benchmark::RegisterBenchmark(("nvr_threads_4k/raw/" + n).c_str(), rawRead, *d, kSmallChunk))
            ->Threads(threads);
    }
    for (int threads : kThreadCounts) {
        std::string n = std::to_string(threads);
        tune(benchmark::RegisterBenchmark(("nvr_threads/module/" + n).c_str(), moduleRead, *d, kThreadChunk))
            ->Threads(threads);
        tune(benchmark::RegisterBenchmark(("nvr_threads/raw/" + n).c_str(), rawRead, *d, kThreadChunk))
            ->Threads(threads);
    }
}

}  // namespace qvbench
