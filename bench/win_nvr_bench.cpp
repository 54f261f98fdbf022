// Recorder storage through the module and the reference disk-client, against the same bytes read
// with positional ReadFile calls on the disk image: sequential reads and reads on many threads.
#include <windows.h>

#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

#include "module_calls.h"
#include "nvr_cases.h"
#include "win_cases.h"
#include "win_read_cases.h"

namespace qvbench {
namespace {

using nvr::kChunkNames;
using nvr::kChunkSizes;
using nvr::kThreadChunk;
using nvr::kThreadCounts;

struct NvrFile {
    IOHandle *handle;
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

    void seek(std::uint64_t position) { cursor.seek(position); }
    std::uint32_t read(char *buffer, std::uint32_t size) {
        std::uint32_t done = 0;
        while (done < size) {
            Extent piece = cursor.next(size - done);
            if (piece.length == 0) break;
            OVERLAPPED at{};
            at.Offset = static_cast<DWORD>(piece.offset);
            at.OffsetHigh = static_cast<DWORD>(piece.offset >> 32);
            DWORD got = 0;
            if (!ReadFile(handle, buffer + done, static_cast<DWORD>(piece.length), &got, &at) || got != piece.length)
                throw std::runtime_error("ReadFile of the image failed");
            done += got;
        }
        if (done < size) cursor.rewind();
        return done;
    }
};

template <class File>
Case readCase(const std::string &name, const DataSet &data, std::uint32_t chunk) {
    const DataSet *d = &data;
    return sequentialReads<File>(name, chunk, [d] { return std::make_unique<File>(*d); });
}

// Each thread reads its own part of the file on its own handle.
template <class File>
Case threadCase(const std::string &name, const DataSet &data, int threads) {
    const DataSet *d = &data;
    return threadedReads<File>(name, threads, kThreadChunk, [d, threads](int t) {
        auto file = std::make_unique<File>(*d);
        file->seek(threadStart(d->bigSize, threads, t, kThreadChunk));
        return file;
    });
}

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
        for (std::uint64_t position : positions) {
            std::vector<char> viaModule = bytesAt<NvrFile>(data, position, 65536);
            if (viaModule.empty() || viaModule != bytesAt<ImageFile>(data, position, 65536)) {
                std::cerr << "the module's read of " << kNvrBigFile << " at " << position
                          << " differs from the image's bytes (" << viaModule.size() << " bytes read)\n";
                ok = false;
            }
        }
        return ok;
    } catch (const std::exception &e) {
        std::cerr << kNvrBigFile << ": " << e.what() << '\n';
        return false;
    }
}

void addNvrCases(std::vector<Case> &cases, const DataSet &data) {
    for (int i = 0; i < 2; ++i) {
        std::string name = std::string("nvr_read/") + kChunkNames[i];
        cases.push_back(readCase<NvrFile>(name + "/module", data, kChunkSizes[i]));
        cases.push_back(readCase<ImageFile>(name + "/raw", data, kChunkSizes[i]));
    }
    for (int threads : kThreadCounts) {
        std::string n = std::to_string(threads);
        cases.push_back(threadCase<NvrFile>("nvr_threads/module/" + n, data, threads));
        cases.push_back(threadCase<ImageFile>("nvr_threads/raw/" + n, data, threads));
    }
}

}  // namespace qvbench
