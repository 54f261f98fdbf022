// Local storage through the module against the same work done with plain POSIX calls: sequential
// reads, the small per-call operations, open and close, listing a folder, and reads on many threads.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "gbench_main.h"
#include "local_cases.h"
#include "module_calls.h"
#include "module_read_benchmark.h"
#include "quelvar.h"

namespace qvbench {
namespace {

using namespace local;

IOHandle *openModule(const std::string &path) { return openThroughModule(path, QUELVAR_ACCESS_READ); }

// ---- sequential reads ---------------------------------------------------------------------

void moduleRead(benchmark::State &state, const DataSet &data, std::uint32_t chunk) {
    moduleReads(state, data.bigFile, QUELVAR_ACCESS_READ, data.bigSize, chunk);
}

// Each thread runs this whole function with a descriptor of its own, so the threads share no file
// position and each starts at its own part of the file.
void rawRead(benchmark::State &state, const DataSet &data, std::uint32_t chunk) {
    int fd = open(data.bigFile.c_str(), O_RDONLY);
    if (fd < 0) return state.SkipWithError(systemFailure("open " + data.bigFile).c_str());
    lseek(fd, static_cast<off_t>(threadStart(data.bigSize, state.threads(), state.thread_index(), chunk)), SEEK_SET);
    std::vector<char> buffer(chunk);
    std::uint64_t total = 0;
    for (auto _ : state) {
        ssize_t got = read(fd, buffer.data(), chunk);
        if (got > 0) total += static_cast<std::uint64_t>(got);
        // A short read means the end of the file, so the next iteration starts over at 0. A file
        // of 10000 bytes read by 4096 gives 4096, 4096 and 1808, then rewinds; only bytes that
        // arrived are added to total.
        if (got < static_cast<ssize_t>(chunk)) lseek(fd, 0, SEEK_SET);
    }
    close(fd);
    state.SetBytesProcessed(static_cast<std::int64_t>(total));
    if (total == 0) state.SkipWithError(systemFailure("read of " + data.bigFile + " read nothing").c_str());
}

// ---- per-call operations ------------------------------------------------------------------


// With `others` further handles open, so that the cost of finding a handle among many shows.
void moduleCall(benchmark::State &state, const DataSet &data, Call call, int others) {
    std::vector<IOHandle *> extra;
    // The further handles are opened before the measured one and stay open until the loop is over,
    // so neither their opening nor their closing is timed.
    for (int i = 0; i < others; ++i) extra.push_back(openModule(data.bigFile));
    IOHandle *file = openModule(data.bigFile);
    // The answers are summed and the sum is handed to DoNotOptimize, which keeps the calls'
    // results in use.
    std::int64_t sum = 0;
    if (file) {
        for (auto _ : state) {
            switch (call) {
            case Call::GetPosition: sum += Quelvar_GetPosition(file); break;
            case Call::Seek: sum += Quelvar_SeekFile(file, 4096, QUELVAR_SEEK_BEGIN); break;
            case Call::GetLength: sum += Quelvar_GetLength(file); break;
            }
        }
    }
    benchmark::DoNotOptimize(sum);
    Quelvar_CloseHandle(file);
    for (IOHandle *h : extra) Quelvar_CloseHandle(h);
    // A fresh handle stands at position 0, so a sum of 0 is right for GetPosition; for the other
    // two calls it means that nothing useful was answered.
    if (!file) state.SkipWithError(("Quelvar_OpenFile of " + data.bigFile + " failed").c_str());
    else if (call != Call::GetPosition && sum == 0) state.SkipWithError("the module's call answered 0");
}

void rawCall(benchmark::State &state, const DataSet &data, Call call, int others) {
    std::vector<int> extra;
    for (int i = 0; i < others; ++i) extra.push_back(open(data.bigFile.c_str(), O_RDONLY));
    int fd = open(data.bigFile.c_str(), O_RDONLY);
    std::int64_t sum = 0;
    struct stat st {};
    if (fd >= 0) {
        for (auto _ : state) {
            switch (call) {
            // Moving by 0 from the current position changes nothing and returns the position,
            // which is how POSIX tells it.
            case Call::GetPosition: sum += lseek(fd, 0, SEEK_CUR); break;
            case Call::Seek: sum += lseek(fd, 4096, SEEK_SET); break;
            case Call::GetLength:
                fstat(fd, &st);
                sum += st.st_size;
                break;
            }
        }
    }
    benchmark::DoNotOptimize(sum);
    if (fd >= 0) close(fd);
    // The extra descriptors are not checked when opened, so those that failed are passed over
    // here.
    for (int other : extra) {
        if (other >= 0) close(other);
    }
    if (fd < 0) state.SkipWithError(systemFailure("open " + data.bigFile).c_str());
}

// ---- open and close -----------------------------------------------------------------------

void moduleOpenClose(benchmark::State &state, const DataSet &data) {
    for (auto _ : state) {
        IOHandle *file = openModule(data.bigFile);
        if (!file) return state.SkipWithError(("Quelvar_OpenFile of " + data.bigFile + " failed").c_str());
        Quelvar_CloseHandle(file);
    }
}

void rawOpenClose(benchmark::State &state, const DataSet &data) {
    for (auto _ : state) {
        int fd = open(data.bigFile.c_str(), O_RDONLY);
        if (fd < 0) return state.SkipWithError(systemFailure("open " + data.bigFile).c_str());
        close(fd);
    }
}

// What the module's open must do at least on POSIX: a directory is not a file, as on Windows, so
// every open asks what it opened.
void rawOpenStatClose(benchmark::State &state, const DataSet &data) {
    // The same loop as rawOpenClose with an fstat added, so the difference between the two results
    // is the cost of that one call.
    struct stat st {};
    for (auto _ : state) {
        int fd = open(data.bigFile.c_str(), O_RDONLY);
        if (fd < 0) return state.SkipWithError(systemFailure("open " + data.bigFile).c_str());
        fstat(fd, &st);
        close(fd);
    }
}

// ---- listing ------------------------------------------------------------------------------

std::size_t moduleListing(const std::string &dir) {
    // One entry buffer serves the whole search; each find call gets the same address, and only the
    // count is kept.
    QuelvarFindData entry;
    return listThroughModule(dir + "/*", &entry);
}

// What the module delivers per entry (kind, size, times) is what fstatat answers.
std::size_t rawListing(const std::string &dir) {
    DIR *d = opendir(dir.c_str());
    // A folder that does not open counts as 0 entries, which the callers see as a wrong count.
    if (!d) return 0;
    std::size_t count = 0;
    struct stat st {};
    while (const dirent *e = readdir(d)) {
        // readdir delivers these two names as well, but fileCount leaves them out.
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        // The name is looked up relative to the open folder, which spares building a full path,
        // and a symbolic link is described itself, not its target. An entry whose fstatat fails is
        // not counted, so the total comes out short and the caller notices.
        if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) ++count;
    }
    closedir(d);
    return count;
}

// The listing function is a template argument, so both sides run the same loop and differ only in
// the call under test.
template <std::size_t (*List)(const std::string &)>
void listing(benchmark::State &state, const DataSet &data) {
    for (auto _ : state) {
        // The count is compared in each iteration, so a listing that stops early ends the
        // benchmark with an error and is not timed as a fast one.
        if (List(data.manyDir) != data.fileCount) return state.SkipWithError("listing gave the wrong count");
    }
    // Items are entries, not listings: 10 iterations over 1000 files report 10000.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * data.fileCount));
}

}  // namespace

bool checkBeforeTiming(const DataSet &data) {
    // Both buffers start zeroed, so they can be compared whole even when the file is shorter than
    // 65536 bytes: the parts past its end are zero on both sides.
    std::vector<char> viaModule(65536), viaRaw(65536);
    IOHandle *file = openModule(data.bigFile);
    int fd = open(data.bigFile.c_str(), O_RDONLY);
    std::uint32_t got = file ? Quelvar_ReadFile(file, viaModule.data(), 65536) : 0;
    ssize_t want = fd >= 0 ? read(fd, viaRaw.data(), 65536) : -1;
    std::int64_t length = file ? Quelvar_GetLength(file) : 0;
    if (file) Quelvar_CloseHandle(file);
    if (fd >= 0) close(fd);
    bool ok = true;
    // An empty or unreadable file fails here too, since want is then 0 or -1.
    if (want <= 0 || got != static_cast<std::uint32_t>(want) || viaModule != viaRaw) {
        std::cerr << "the module's first read of " << data.bigFile << " differs from read(2)\n";
        ok = false;
    }
    // The comparison with the data set stands before ok, so it runs and prints its own findings
    // even when the first read already differed.
    return agreesWithDataSet(data, length, moduleListing(data.manyDir), rawListing(data.manyDir)) && ok;
}

void registerBenchmarks(const DataSet &data) {
    const DataSet *d = &data;
    // kChunkNames and kChunkSizes are paired by index, so an entry added to one needs its partner
    // in the other and a higher bound here.
    for (int i = 0; i < 3; ++i) {
        std::string name = std::string("local_read/") + kChunkNames[i];
        std::uint32_t chunk = kChunkSizes[i];
        tune(benchmark::RegisterBenchmark((name + "/module").c_str(), moduleRead, *d, chunk));
        tune(benchmark::RegisterBenchmark((name + "/raw").c_str(), rawRead, *d, chunk));
    }

    // Both sides get the same call and the same number of further handles, under names that differ
    // only in the ending, as in "call/seek/module" and "call/seek/raw".
    for (const CallCase &c : kCallCases) {
        std::string name = c.name;
        tune(benchmark::RegisterBenchmark((name + "/module").c_str(), moduleCall, *d, c.call, c.others));
        tune(benchmark::RegisterBenchmark((name + "/raw").c_str(), rawCall, *d, c.call, c.others));
    }

    tune(benchmark::RegisterBenchmark("open_close/module", moduleOpenClose, *d));
    tune(benchmark::RegisterBenchmark("open_close/raw", rawOpenClose, *d));
    tune(benchmark::RegisterBenchmark("open_close/raw_fstat", rawOpenStatClose, *d));
    tune(benchmark::RegisterBenchmark("local_list/module", listing<moduleListing>, *d));
    tune(benchmark::RegisterBenchmark("local_list/raw", listing<rawListing>, *d));

    // The same read functions as above, now with a fixed small chunk. tune returns the benchmark
    // it was given, so Threads can be chained onto it.
    for (int threads : kThreadCounts) {
        std::string n = std::to_string(threads);
        tune(benchmark::RegisterBenchmark(("local_threads/module/" + n).c_str(), moduleRead, *d, kThreadChunk))
            ->Threads(threads);
        tune(benchmark::RegisterBenchmark(("local_threads/raw/" + n).c_str(), rawRead, *d, kThreadChunk))
            ->Threads(threads);
    }
}

}  // namespace qvbench
