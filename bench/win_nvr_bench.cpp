// Recorder storage through the module and the reference disk-client, against the same bytes read
// with positional ReadFile calls on the disk image: sequential reads, listing a folder (10 and 100
// times a thousand entries), opening a file seven names deep (against the local copy), and reads
// on many threads.
#include <windows.h>

#include <functional>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

#include "module_calls.h"
#include "nvr_cases.h"
#include "nvr_checks.h"
#include "raw_listing.h"
#include "win_cases.h"
#include "win_read_cases.h"

namespace qvbench {
namespace {

using nvr::kChunkNames;
using nvr::kChunkSizes;
using nvr::kOpenDeepName;
using nvr::kOpenFewName;
using nvr::kSmallChunk;
using nvr::kSmallThreadCounts;
using nvr::kSmallThreadsName;
using nvr::kThreadChunk;
using nvr::kThreadCounts;

struct NvrFile {
    IOHandle *handle;
    // Takes the data set without using it, so that the templates can build NvrFile and ImageFile
    // in the same way.
    explicit NvrFile(const DataSet &)
        : handle(openThroughModule(kNvrBigFile, QUELVAR_NVR_AV)) {
        if (!handle) throw std::runtime_error("Quelvar_OpenFile of the NVR file failed");
    }
    ~NvrFile() { Quelvar_CloseHandle(handle); }
    NvrFile(const NvrFile &) = delete;
    NvrFile &operator=(const NvrFile &) = delete;

    void seek(std::uint64_t position) {
        Quelvar_SeekFile(handle, static_cast<std::int64_t>(position), QUELVAR_SEEK_BEGIN);
    }
    std::uint32_t read(char *buffer, std::uint32_t size) { return readWrapping(handle, buffer, size); }
};

// The big file's bytes fetched from the image with positional reads along its extents.
struct ImageFile {
    HANDLE handle;
    ExtentCursor cursor;
    explicit ImageFile(const DataSet &data)
        : handle(CreateFileA(data.image.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)),
          cursor(data.extents) {
        if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("CreateFileA of the image failed");
    }
    ~ImageFile() { CloseHandle(handle); }
    ImageFile(const ImageFile &) = delete;
    ImageFile &operator=(const ImageFile &) = delete;

    // Moves the cursor without a system call; the place in the image is given with each read
    // instead.
    void seek(std::uint64_t position) { cursor.seek(position); }
    std::uint32_t read(char *buffer, std::uint32_t size) {
        std::uint32_t done = 0;
        while (done < size) {
            // A request can cross from one extent into the next. If the cursor answers 40000 bytes
            // for a request of 65536, they are read whole and the next turn asks for 25536. The
            // piece must not be longer than asked, or it would run past the buffer.
            Extent piece = cursor.next(size - done);
            // An empty piece marks the end of the file, and the read ends short.
            if (piece.length == 0) break;
            // The handle is opened without FILE_FLAG_OVERLAPPED, so ReadFile still waits for the
            // bytes and takes just the position from here. The 64-bit offset is split in two:
            // 0x123456789 gives OffsetHigh 1 and Offset 0x23456789.
            OVERLAPPED at{};
            at.Offset = static_cast<DWORD>(piece.offset);
            at.OffsetHigh = static_cast<DWORD>(piece.offset >> 32);
            DWORD got = 0;
            // A short read is an error here, unlike at the end of the file: the extents say that
            // these bytes are in the image.
            if (!ReadFile(handle, buffer + done, static_cast<DWORD>(piece.length), &got, &at) || got != piece.length)
                throw std::runtime_error("ReadFile of the image failed");
            done += got;
        }
        // Wraps to the start after a short read, as RawFile does in the local cases, so that a
        // case can go on reading.
        if (done < size) cursor.rewind();
        return done;
    }
};

template <class File>
Case readCase(const std::string &name, const DataSet &data, std::uint32_t chunk) {
    // Keeps a pointer and not a copy, so the data set must stay alive and in place until the cases
    // have run.
    const DataSet *d = &data;
    return sequentialReads<File>(name, chunk, [d] { return std::make_unique<File>(*d); });
}

// Each thread reads its own part of the file on its own handle, `chunk` bytes a call.
template <class File>
Case threadCase(const std::string &name, const DataSet &data, int threads, std::uint32_t chunk) {
    const DataSet *d = &data;
    return threadedReads<File>(name, threads, chunk, [d, threads, chunk](int t) {
        auto file = std::make_unique<File>(*d);
        // The chunk size goes into the starting place as well as the reads, so both must get the
        // same value.
        file->seek(threadStart(d->bigSize, threads, t, chunk));
        return file;
    });
}

std::size_t moduleListing(const ImageFolder &folder) {
    NvrFindEntry entry;
    return listThroughModule(nvrPath(folder.inside) + "/*", &entry);
}

// A whole listing per iteration; `list` answers the number of entries.
Case listCase(const std::string &name, const ImageFolder &folder, std::function<std::size_t()> list) {
    // Copied out of the folder, so the timed loop compares against a plain number.
    std::size_t expected = folder.count;
    return {name, [list, expected](std::uint64_t n) {
                for (std::uint64_t i = 0; i < n; ++i) {
                    std::size_t listed = list();
                    // A wrong count ends the case, and the message holds both numbers, such as
                    // "listed 990 of 1000".
                    if (listed != expected)
                        throw std::runtime_error("listed " + std::to_string(listed) + " of " + std::to_string(expected));
                }
                return std::uint64_t{0};
            }};
}

Case moduleListCase(const std::string &name, const ImageFolder &folder) {
    // Points at the caller's folder, which must outlive the case; a temporary would not do.
    const ImageFolder *f = &folder;
    return listCase(name, folder, [f] { return moduleListing(*f); });
}

// The walk is made before the timed batches, so that opening the image stays out of the time.
Case rawListCase(const std::string &name, const DataSet &data, const ImageFolder &folder) {
    // The listing closure is made before any walk exists. It shares this slot, an outer shared_ptr
    // around a unique_ptr, so it sees the walk that before puts there later.
    auto walk = std::make_shared<std::unique_ptr<RawListing>>();
    Case c = listCase(name, folder, [walk] { return (*walk)->list(); });
    const DataSet *d = &data;
    const ImageFolder *f = &folder;
    // Must run before the listing, which follows the pointer in the slot without testing it. Each
    // timed batch gets a new walk, those of the calibration included.
    c.before = [walk, d, f] { *walk = std::make_unique<RawListing>(*d, *f); };
    // Frees the walk but keeps the slot for the next batch.
    c.after = [walk] { walk->reset(); };
    return c;
}

// Open, read one byte, close: the module on the NVR path, Win32 on the local copy.
Case moduleOpenDeepCase(const std::string &name, const std::string &inside) {
    // The path is built once here, so joining the strings stays out of the time.
    std::string path = nvrPath(inside);
    return {name, [path](std::uint64_t n) {
                char byte;
                for (std::uint64_t i = 0; i < n; ++i) {
                    IOHandle *file = openThroughModule(path, QUELVAR_NVR_AV);
                    if (!file) throw std::runtime_error("Quelvar_OpenFile of " + path + " failed");
                    std::uint32_t got = Quelvar_ReadFile(file, &byte, 1);
                    // The handle is closed before the result is tested, so a failed read does not
                    // leave it open.
                    Quelvar_CloseHandle(file);
                    if (got != 1) throw std::runtime_error("Quelvar_ReadFile of " + path + " read nothing");
                }
                return std::uint64_t{0};
            }};
}

Case rawOpenDeepCase(const std::string &name, const DataSet &data) {
    // Worked out when the case is made, so finding the local copy is not part of the measured
    // open.
    std::string path = localCopy(data, data.deepFile);
    return {name, [path](std::uint64_t n) {
                char byte;
                for (std::uint64_t i = 0; i < n; ++i) {
                    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
                    if (file == INVALID_HANDLE_VALUE)
                        throw std::runtime_error("CreateFileA of " + path + " failed, error " +
                                                 std::to_string(GetLastError()));
                    DWORD got = 0;
                    // The result is kept until the handle is closed, so that the throw below leaks
                    // nothing. ReadFile also succeeds at the end of a file with 0 bytes, hence the
                    // second test on got.
                    BOOL read = ReadFile(file, &byte, 1, &got, nullptr);
                    CloseHandle(file);
                    if (!read || got != 1) throw std::runtime_error("ReadFile of " + path + " read nothing");
                }
                return std::uint64_t{0};
            }};
}

// Opens a new file for each call, so no position carries over from an earlier read. The result is
// cut to the bytes read, and comparing two results therefore compares their lengths too.
template <class File>
std::vector<char> bytesAt(const DataSet &data, std::uint64_t position, std::uint32_t size) {
    File file(data);
    file.seek(position);
    std::vector<char> bytes(size);
    bytes.resize(file.read(bytes.data(), size));
    return bytes;
}

}  // namespace

bool checkNvr(const DataSet &data) {
    try {
        bool ok = true;
        // The first bytes, and a read that runs past the end of the file.
        const std::uint64_t positions[] = {0, data.bigSize > 40000 ? data.bigSize - 40000 : 0};
        // For a file of 1000000 bytes the second position is 960000, where 40000 of the 65536
        // bytes asked for are left. A file of 40000 bytes or less is read from 0 both times.
        for (std::uint64_t position : positions) {
            std::vector<char> viaModule = bytesAt<NvrFile>(data, position, 65536);
            // An empty result counts as a difference, because two reads that both gave nothing
            // would compare equal.
            if (viaModule.empty() || viaModule != bytesAt<ImageFile>(data, position, 65536)) {
                std::cerr << "the module's read of " << kNvrBigFile << " at " << position
                          << " differs from the image's bytes (" << viaModule.size() << " bytes read)\n";
                ok = false;
            }
        }
        // foldersAgree stands first so that the folders are compared even after a read has
        // differed.
        return foldersAgree(data) && ok;
    } catch (const std::exception &e) {
        std::cerr << kNvrBigFile << ": " << e.what() << '\n';
        return false;
    }
}

// The cases keep pointers into data, so it must outlive them.
void addNvrCases(std::vector<Case> &cases, const DataSet &data) {
    for (int i = 0; i < 2; ++i) {
        std::string name = std::string("nvr_read/") + kChunkNames[i];
        cases.push_back(readCase<NvrFile>(name + "/module", data, kChunkSizes[i]));
        cases.push_back(readCase<ImageFile>(name + "/raw", data, kChunkSizes[i]));
    }
    for (const nvr::ListingCase &c : nvr::kListingCases) {
        std::string name = c.name;
        // c.folder is a pointer to a member of DataSet, so the table names the folder and data
        // supplies it. The result refers to the folder inside data, not to a copy, which is what
        // the pointers kept by both cases need.
        cases.push_back(moduleListCase(name + "/module", data.*c.folder));
        cases.push_back(rawListCase(name + "/raw", data, data.*c.folder));
    }
    cases.push_back(moduleOpenDeepCase(std::string(kOpenDeepName) + "/module", data.deepFile));
    // This case has no baseline beside it, so its name carries no /module ending.
    cases.push_back(moduleOpenDeepCase(kOpenFewName, data.fewFile));
    cases.push_back(rawOpenDeepCase(std::string(kOpenDeepName) + "/raw", data));
    for (int threads : kSmallThreadCounts) {
        // The kind comes before the number, so four threads give names ending in /module/4 and
        // /raw/4.
        std::string name = std::string(kSmallThreadsName) + "/", n = std::to_string(threads);
        cases.push_back(threadCase<NvrFile>(name + "module/" + n, data, threads, kSmallChunk));
        cases.push_back(threadCase<ImageFile>(name + "raw/" + n, data, threads, kSmallChunk));
    }
    // The same two cases as above, with the larger kThreadChunk per call and their own list of
    // thread counts.
    for (int threads : kThreadCounts) {
        std::string n = std::to_string(threads);
        cases.push_back(threadCase<NvrFile>("nvr_threads/module/" + n, data, threads, kThreadChunk));
        cases.push_back(threadCase<ImageFile>("nvr_threads/raw/" + n, data, threads, kThreadChunk));
    }
}

}  // namespace qvbench
