// Recorder storage through the module and the reference disk-client, against the same bytes read
// with positional reads of the disk image and against e2fsprogs' own library: sequential reads,
// listing a folder (10 and 100 times a thousand entries), opening a file seven names deep, and
// reads on many threads.
#include <ext2fs/ext2fs.h>
#include <fcntl.h>
#include <unistd.h>

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "gbench_main.h"
#include "module_calls.h"
#include "module_read_benchmark.h"
#include "nvr_cases.h"
#include "nvr_checks.h"
#include "quelvar.h"
#include "raw_listing.h"

namespace qvbench {
namespace {

using nvr::kChunkNames;
using nvr::kChunkSizes;
using nvr::kOpenDeepName;
using nvr::kOpenFewName;
using nvr::kSmallChunk;
using nvr::kSmallThreadsName;
using nvr::kSmallThreadCounts;
using nvr::kThreadChunk;
using nvr::kThreadCounts;

// Uses the same file and mode as moduleRead, so the bytes compared before timing are those of the
// file that is timed.
IOHandle *openModule() { return openThroughModule(kNvrBigFile, QUELVAR_NVR_AV); }

// Fills `buffer` with the next `size` bytes of the big file straight from the image; answers
// how many there were (fewer at the end of the file).
std::uint64_t readExtents(int image, ExtentCursor &cursor, char *buffer, std::uint64_t size) {
    // A request can span several extents and is filled piece by piece: if 65536 bytes are wanted
    // and the current extent yields 40000, the next round asks for 25536 and writes them behind
    // the first. A piece of length 0 marks the end of the file.
    std::uint64_t done = 0;
    while (done < size) {
        Extent piece = cursor.next(size - done);
        if (piece.length == 0) break;
        ssize_t got = pread(image, buffer + done, piece.length, static_cast<off_t>(piece.offset));
        // A short or failed pread gives up the whole request, pieces already copied included, so a
        // partly filled buffer is not reported as data. rawRead then counts nothing and rewinds,
        // and imageBytes returns an empty vector.
        if (got != static_cast<ssize_t>(piece.length)) return 0;
        done += piece.length;
    }
    return done;
}

// ---- sequential reads ---------------------------------------------------------------------

void moduleRead(benchmark::State &state, const DataSet &data, std::uint32_t chunk) {
    moduleReads(state, kNvrBigFile, QUELVAR_NVR_AV, data.bigSize, chunk);
}

// The baseline for moduleRead, with the same start, the same chunk and the same return to the
// beginning after a short read. Each benchmark thread has its own descriptor and cursor, and pread
// takes its offset as an argument, so the threads share no file position.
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
        // With 100000 bytes and 65536-byte chunks the calls get 65536, then 34464, then start
        // over. If the size is a multiple of the chunk, the end shows only as a call that gets 0
        // bytes.
        if (got < chunk) cursor.rewind();
    }
    close(image);
    state.SetBytesProcessed(static_cast<std::int64_t>(total));
    if (total == 0) state.SkipWithError("pread read nothing");
}

// e2fsprogs' library on the same image: the file system opened once, then one file read through.
struct Ext2Volume {
    // Null when the image did not open; lookup and the destructor both test for it.
    ext2_filsys fs = nullptr;
    explicit Ext2Volume(const std::string &image) {
        if (ext2fs_open(image.c_str(), EXT2_FLAG_64BITS, 0, 0, unix_io_manager, &fs) != 0) fs = nullptr;
    }
    ~Ext2Volume() {
        if (fs) ext2fs_close_free(&fs);
    }
    // The destructor closes fs, so a copy would close the same file system a second time.
    Ext2Volume(const Ext2Volume &) = delete;
    Ext2Volume &operator=(const Ext2Volume &) = delete;
    // Answers 0 when the volume is not open or the path is not found. Inode numbers start at 1, so
    // 0 cannot be mistaken for a result.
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
    // The test of ino has to come first: if the volume did not open, lookup answered 0 and the
    // null volume.fs is not passed on.
    if (!ino || ext2fs_file_open(volume.fs, ino, 0, &file) != 0) return state.SkipWithError("ext2fs open failed");
    std::vector<char> buffer(chunk);
    std::uint64_t total = 0;
    for (auto _ : state) {
        // Starts at 0 in each iteration, so bytes of an earlier call are not counted again if a
        // read fails; a failed read then also leads back to the beginning.
        unsigned int got = 0;
        ext2fs_file_read(file, buffer.data(), chunk, &got);
        total += got;
        if (got < chunk) ext2fs_file_llseek(file, 0, EXT2_SEEK_SET, nullptr);
    }
    // Must happen before the function ends, because the file belongs to volume.fs, which the
    // destructor of volume frees.
    ext2fs_file_close(file);
    state.SetBytesProcessed(static_cast<std::int64_t>(total));
    if (total == 0) state.SkipWithError("ext2fs_file_read read nothing");
}

// ---- listing ------------------------------------------------------------------------------

std::size_t moduleListing() {
    // One buffer takes every entry in turn; the count alone is returned.
    NvrFindEntry entry;
    return listThroughModule(std::string(kNvrManyDir) + "/*", &entry);
}

// What the disk-client delivers per entry (kind, size, time) needs the entry's inode, so the
// baseline reads each one too.
struct Ext2Listing {
    ext2_filsys fs;
    std::size_t count = 0;
};

// ext2fs_dir_iterate calls this for each entry in use, with the Ext2Listing of ext2fsListing as
// priv. Returning 0 lets the iteration go on. An entry whose inode cannot be read is left out, so
// the total falls short and the callers' comparison with fileCount fails.
int countEntry(ext2_dir_entry *dirent, int, int, char *, void *priv) {
    auto *listing = static_cast<Ext2Listing *>(priv);
    // Names in a directory record carry a length and no terminating null, so "." and ".." are
    // recognised by length and characters together: "..a" has length 3 and is counted.
    int nameLength = ext2fs_dirent_name_len(dirent);
    bool dots = (nameLength == 1 && dirent->name[0] == '.') ||
                (nameLength == 2 && dirent->name[0] == '.' && dirent->name[1] == '.');
    ext2_inode inode;
    if (!dots && ext2fs_read_inode(listing->fs, dirent->inode, &inode) == 0) ++listing->count;
    return 0;
}

std::size_t ext2fsListing(const Ext2Volume &volume, ext2_ino_t dir) {
    Ext2Listing listing{volume.fs};
    // A failed iteration answers 0 instead of the part counted so far.
    if (ext2fs_dir_iterate(volume.fs, dir, 0, nullptr, countEntry, &listing) != 0) return 0;
    return listing.count;
}

void moduleList(benchmark::State &state, const DataSet &data) {
    for (auto _ : state) {
        // The count is compared in every iteration, so a listing that stops early cannot pass for
        // a fast one.
        if (moduleListing() != data.fileCount) return state.SkipWithError("listing gave the wrong count");
    }
    // An item is one entry: 50 iterations over 1000 entries make 50000 items.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * data.fileCount));
}

void ext2fsList(benchmark::State &state, const DataSet &data) {
    Ext2Volume volume(data.image);
    for (auto _ : state) {
        // The folder is looked up by path in each iteration, as the module's listing also starts
        // from a path each time.
        if (ext2fsListing(volume, volume.lookup("/many")) != data.fileCount)
            return state.SkipWithError("ext2fs listing gave the wrong count");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * data.fileCount));
}

// ---- the large folder and the deep path -------------------------------------------------

void moduleListFolder(benchmark::State &state, std::string pattern, std::size_t count) {
    NvrFindEntry entry;
    for (auto _ : state) {
        std::size_t listed = listThroughModule(pattern, &entry);
        if (listed != count) {
            std::string failure = pattern + ": listed " + std::to_string(listed) + " of " + std::to_string(count);
            return state.SkipWithError(failure.c_str());
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

// The RawListing is built before the loop, so opening the image and sizing the directory buffer
// are not timed. Its constructor throws when the image does not open, which ends here as a skipped
// benchmark. It keeps references into data and folder, so both must outlive it.
void rawListFolder(benchmark::State &state, const DataSet &data, const ImageFolder &folder) {
    try {
        RawListing listing(data, folder);
        for (auto _ : state) {
            if (listing.list() != folder.count) return state.SkipWithError("the raw walk gave the wrong count");
        }
    } catch (const std::exception &e) {
        return state.SkipWithError(e.what());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * folder.count));
}

// Open, read one byte, close: through the module, and the kernel on the local copy.
void moduleOpenDeep(benchmark::State &state, const std::string &inside) {
    // Built once before the loop, so that putting the path together is not part of the measured
    // time.
    const std::string path = nvrPath(inside);
    char byte;
    for (auto _ : state) {
        IOHandle *file = openThroughModule(path, QUELVAR_NVR_AV);
        if (!file || Quelvar_ReadFile(file, &byte, 1) != 1) return state.SkipWithError("open or read failed");
        Quelvar_CloseHandle(file);
    }
}

void rawOpenDeep(benchmark::State &state, const DataSet &data) {
    const std::string path = localCopy(data, data.deepFile);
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
    // Cut to the number of bytes read, so near the end of the file the vector's length shows how
    // much was there.
    bytes.resize(Quelvar_ReadFile(file, bytes.data(), size));
    Quelvar_CloseHandle(file);
    return bytes;
}

// The counterpart of moduleBytes, found through the extents; empty when the image does not open or
// a pread fails.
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
    // In a file of 100000 bytes the second position is 60000, where 65536 bytes are asked for and
    // 40000 remain. In a file of 40000 bytes or fewer both positions are 0.
    for (std::uint64_t position : positions) {
        std::vector<char> viaModule = moduleBytes(position, 65536);
        // Emptiness is tested separately, because two failed reads would compare as equal. The
        // comparison covers lengths as well as bytes.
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
    // foldersAgree stands on the left of the && so that it runs and reports its own findings even
    // after a failure above.
    return foldersAgree(data) && ok;
}

// The report finds its rows by these exact names, such as "nvr_read/64k/module" against
// "nvr_read/64k/raw", so a name changed here must change there too. A module case is registered
// close to its baselines because the report compares samples taken side by side in a pass.
void registerBenchmarks(const DataSet &data) {
    const DataSet *d = &data;
    // The index pairs kChunkNames with kChunkSizes, so the bound must match the length of both
    // arrays.
    for (int i = 0; i < 2; ++i) {
        std::string name = std::string("nvr_read/") + kChunkNames[i];
        std::uint32_t chunk = kChunkSizes[i];
        tune(benchmark::RegisterBenchmark((name + "/module").c_str(), moduleRead, *d, chunk));
        tune(benchmark::RegisterBenchmark((name + "/raw").c_str(), rawRead, *d, chunk));
        tune(benchmark::RegisterBenchmark((name + "/ext2fs").c_str(), ext2fsRead, *d, chunk));
    }
    tune(benchmark::RegisterBenchmark("nvr_list/module", moduleList, *d));
    tune(benchmark::RegisterBenchmark("nvr_list/ext2fs", ext2fsList, *d));
    for (const nvr::ListingCase &c : nvr::kListingCases) {
        // c.folder is a pointer to a member of DataSet, so the table of cases picks the folder
        // without holding any data itself.
        const ImageFolder &folder = data.*c.folder;
        std::string name = c.name;
        tune(benchmark::RegisterBenchmark((name + "/module").c_str(), moduleListFolder, nvrPath(folder.inside) + "/*",
                                          folder.count));
        tune(benchmark::RegisterBenchmark((name + "/raw").c_str(), rawListFolder, *d, folder));
    }
    tune(benchmark::RegisterBenchmark((std::string(kOpenDeepName) + "/module").c_str(), moduleOpenDeep, d->deepFile));
    // Shares moduleOpenDeep with the case above and differs only in the file, so the ratio of the
    // two shows what the size of the folder costs.
    tune(benchmark::RegisterBenchmark(kOpenFewName, moduleOpenDeep, d->fewFile));
    tune(benchmark::RegisterBenchmark((std::string(kOpenDeepName) + "/raw").c_str(), rawOpenDeep, *d));
    for (int threads : kSmallThreadCounts) {
        // The thread count must be the last part of the name: the report replaces what follows the
        // last slash by 1, so "nvr_threads_4k/module/4" finds its partner
        // "nvr_threads_4k/module/1".
        std::string n = std::to_string(threads);
        std::string name = kSmallThreadsName;
        tune(benchmark::RegisterBenchmark((name + "/module/" + n).c_str(), moduleRead, *d, kSmallChunk))
            ->Threads(threads);
        tune(benchmark::RegisterBenchmark((name + "/raw/" + n).c_str(), rawRead, *d, kSmallChunk))
            ->Threads(threads);
    }
    // The count 1 has to stay among these, since a speed-up row without one-thread samples is left
    // out of the report.
    for (int threads : kThreadCounts) {
        std::string n = std::to_string(threads);
        tune(benchmark::RegisterBenchmark(("nvr_threads/module/" + n).c_str(), moduleRead, *d, kThreadChunk))
            ->Threads(threads);
        tune(benchmark::RegisterBenchmark(("nvr_threads/raw/" + n).c_str(), rawRead, *d, kThreadChunk))
            ->Threads(threads);
    }
}

}  // namespace qvbench
