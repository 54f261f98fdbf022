// Local storage through the module against the Win32 calls that do the same work: sequential
// reads, the small per-call operations, open and close, listing a folder, reads on many threads.
#include <windows.h>

#include <cstring>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

#include "local_cases.h"
#include "module_calls.h"
#include "win_cases.h"
#include "win_read_cases.h"

namespace qvbench {
namespace {

using namespace local;

// An open file of either kind, closed when it goes.
struct ModuleFile {
    IOHandle *handle;
    explicit ModuleFile(const std::string &path)
        : handle(openThroughModule(path, QUELVAR_ACCESS_READ)) {
        // A constructor that throws gets no destructor call, so the null handle is never passed to
        // Quelvar_CloseHandle.
        if (!handle) throw std::runtime_error("Quelvar_OpenFile failed");
    }
    ~ModuleFile() { Quelvar_CloseHandle(handle); }
    ModuleFile(const ModuleFile &) = delete;
    ModuleFile &operator=(const ModuleFile &) = delete;

    void seek(std::uint64_t position) {
        Quelvar_SeekFile(handle, static_cast<std::int64_t>(position), QUELVAR_SEEK_BEGIN);
    }
    std::uint32_t read(char *buffer, std::uint32_t size) { return readWrapping(handle, buffer, size); }
};

// Has the same constructor, seek and read as ModuleFile, so that the case templates below take
// either type.
struct RawFile {
    HANDLE handle;
    explicit RawFile(const std::string &path)
        : handle(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr)) {
        if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("CreateFileA failed");
    }
    ~RawFile() { CloseHandle(handle); }
    RawFile(const RawFile &) = delete;
    RawFile &operator=(const RawFile &) = delete;

    void seek(std::uint64_t position) {
        LARGE_INTEGER to;
        to.QuadPart = static_cast<LONGLONG>(position);
        SetFilePointerEx(handle, to, nullptr, FILE_BEGIN);
    }
    // Goes back to the start after a short read, so a case can read on without end. In a file of
    // 100000 bytes, calls of 65536 answer 65536, then 34464, then 65536 again from the start. A
    // failed read counts as 0 bytes and also goes back.
    std::uint32_t read(char *buffer, std::uint32_t size) {
        DWORD got = 0;
        if (!ReadFile(handle, buffer, size, &got, nullptr)) got = 0;
        if (got < size) seek(0);
        return got;
    }
};

template <class File>
Case readCase(const std::string &name, const DataSet &data, std::uint32_t chunk) {
    // The path is copied into the closure, so the case does not depend on the data set staying
    // alive.
    std::string path = data.bigFile;
    return sequentialReads<File>(name, chunk, [path] { return std::make_unique<File>(path); });
}

// Each thread reads its own part of the file on its own handle.
template <class File>
Case threadCase(const std::string &name, const DataSet &data, int threads) {
    std::string path = data.bigFile;
    std::uint64_t size = data.bigSize;
    return threadedReads<File>(name, threads, kThreadChunk, [path, size, threads](int t) {
        auto file = std::make_unique<File>(path);
        // The file position belongs to the handle, so threads sharing one handle would move each
        // other's place.
        file->seek(threadStart(size, threads, t, kThreadChunk));
        return file;
    });
}


// Has no general body: the two specializations below give the same operation for each kind of
// file, and callCase picks one through its File type.
template <class File>
std::int64_t call(File &file, Call c);

template <>
std::int64_t call(ModuleFile &file, Call c) {
    switch (c) {
    case Call::GetPosition: return Quelvar_GetPosition(file.handle);
    // The target is not 0, so that callCase can tell a seek that worked from an answer of 0.
    case Call::Seek: return Quelvar_SeekFile(file.handle, 4096, QUELVAR_SEEK_BEGIN);
    case Call::GetLength: return Quelvar_GetLength(file.handle);
    }
    return 0;
}

template <>
std::int64_t call(RawFile &file, Call c) {
    // value starts at 0 and keeps it when a call fails, which is what the check in callCase looks
    // for.
    LARGE_INTEGER value{}, zero{}, to{};
    to.QuadPart = 4096;
    switch (c) {
    // Moving by zero from the current place answers the position without changing it.
    case Call::GetPosition: SetFilePointerEx(file.handle, zero, &value, FILE_CURRENT); break;
    case Call::Seek: SetFilePointerEx(file.handle, to, &value, FILE_BEGIN); break;
    case Call::GetLength: GetFileSizeEx(file.handle, &value); break;
    }
    return value.QuadPart;
}

// With `others` further handles opened before the measured one, so that the cost of finding a
// handle among many shows. The handles are open only while the case runs.
template <class File>
Case callCase(const std::string &name, const DataSet &data, Call c, int others) {
    // The before, run and after functions work on the same handles. std::function needs closures
    // that can be copied and unique_ptr cannot be, so the handles sit in one struct behind a
    // shared_ptr.
    struct Open {
        std::vector<std::unique_ptr<File>> extra;
        std::unique_ptr<File> file;
    };
    auto open = std::make_shared<Open>();
    std::string path = data.bigFile;
    Case measured{name, [open, c](std::uint64_t n) {
                      std::int64_t sum = 0;
                      for (std::uint64_t i = 0; i < n; ++i) sum += call(*open->file, c);
                      // The sum also keeps the answers in use. Three seeks add up to 3 * 4096 =
                      // 12288, so a sum of 0 means that nothing worked. GetPosition is left out
                      // because the measured handle has not moved since it was opened, and 0 is
                      // its right answer.
                      if (c != Call::GetPosition && sum == 0) throw std::runtime_error("the call answered 0");
                      return std::uint64_t{0};
                  }};
    measured.before = [open, path, others] {
        // With others = 100, this makes 101 open handles, the measured one opened last.
        for (int i = 0; i < others; ++i) open->extra.push_back(std::make_unique<File>(path));
        open->file = std::make_unique<File>(path);
    };
    measured.after = [open] {
        // Closes the handles after the batch, so that they do not add to the open handles of the
        // next case.
        open->file.reset();
        open->extra.clear();
    };
    return measured;
}

template <class File>
Case openCloseCase(const std::string &name, const DataSet &data) {
    std::string path = data.bigFile;
    return {name, [path](std::uint64_t n) {
                // The object lives for one turn of the loop, so its constructor and destructor are
                // the measured open and close. A failed open throws and ends the case.
                for (std::uint64_t i = 0; i < n; ++i) File file(path);
                return std::uint64_t{0};
            }};
}

std::size_t moduleListing(const std::string &dir) {
    QuelvarFindData entry;
    return listThroughModule(dir + "\\*", &entry);
}

std::size_t rawListing(const std::string &dir) {
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((dir + "\\*").c_str(), &entry);
    // A search that fails answers 0 entries, which listCase turns into an error when the folder
    // should hold files.
    if (search == INVALID_HANDLE_VALUE) return 0;
    std::size_t count = 0;
    do {
        // FindFirstFileA also gives the folder itself and its parent, which are not among the
        // files the data set counts.
        if (std::strcmp(entry.cFileName, ".") != 0 && std::strcmp(entry.cFileName, "..") != 0) ++count;
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    return count;
}

Case listCase(const std::string &name, const DataSet &data, std::size_t (*list)(const std::string &)) {
    std::string dir = data.manyDir;
    std::size_t expected = data.fileCount;
    // The count is compared inside the timed loop, for module and baseline alike, so a listing
    // that stops early cannot pass as a fast one.
    return {name, [dir, expected, list](std::uint64_t n) {
                for (std::uint64_t i = 0; i < n; ++i) {
                    if (list(dir) != expected) throw std::runtime_error("listing gave the wrong count");
                }
                return std::uint64_t{0};
            }};
}

}  // namespace

bool checkLocal(const DataSet &data) {
    try {
        ModuleFile viaModule(data.bigFile);
        RawFile viaRaw(data.bigFile);
        // Both buffers start as zeros. If the file is shorter than 65536 bytes, the unread tails
        // are equal and only the bytes read decide.
        std::vector<char> a(65536), b(65536);
        bool same = viaModule.read(a.data(), 65536) == viaRaw.read(b.data(), 65536) && a == b;
        if (!same) std::cerr << "the module's first read of " << data.bigFile << " differs from ReadFile\n";
        const std::int64_t length = Quelvar_GetLength(viaModule.handle);
        // The call stands before && same so that it runs even when the first read differed, and
        // both kinds of difference are reported in one go.
        return agreesWithDataSet(data, length, moduleListing(data.manyDir), rawListing(data.manyDir)) && same;
    } catch (const std::exception &e) {
        std::cerr << data.bigFile << ": " << e.what() << '\n';
        return false;
    }
}

// The module's case is added right before its baseline. runCases keeps this order within a
// repetition, so the two are timed close together.
void addLocalCases(std::vector<Case> &cases, const DataSet &data) {
    for (int i = 0; i < 3; ++i) {
        std::string name = std::string("local_read/") + kChunkNames[i];
        cases.push_back(readCase<ModuleFile>(name + "/module", data, kChunkSizes[i]));
        cases.push_back(readCase<RawFile>(name + "/raw", data, kChunkSizes[i]));
    }
    for (const CallCase &c : kCallCases) {
        cases.push_back(callCase<ModuleFile>(std::string(c.name) + "/module", data, c.call, c.others));
        cases.push_back(callCase<RawFile>(std::string(c.name) + "/raw", data, c.call, c.others));
    }
    cases.push_back(openCloseCase<ModuleFile>("open_close/module", data));
    cases.push_back(openCloseCase<RawFile>("open_close/raw", data));
    cases.push_back(listCase("local_list/module", data, moduleListing));
    cases.push_back(listCase("local_list/raw", data, rawListing));
    for (int threads : kThreadCounts) {
        std::string n = std::to_string(threads);
        cases.push_back(threadCase<ModuleFile>("local_threads/module/" + n, data, threads));
        cases.push_back(threadCase<RawFile>("local_threads/raw/" + n, data, threads));
    }
}

}  // namespace qvbench
