// Read cases shared by the local and the NVR benchmarks of the Windows harness. A File is any
// open file with read(buffer, size) that starts over at the end of the file.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "win_harness.h"

namespace qvbench {

// Sequential reads of `chunk` bytes from the start of the file on one handle, which open() makes
// before each timed batch and which is closed after it. (Under Wine a handle now and then stays
// slow for as long as it lives; a fresh one per batch keeps that to one sample.)
template <class File>
Case sequentialReads(const std::string &name, std::uint32_t chunk, std::function<std::unique_ptr<File>()> open) {
    auto file = std::make_shared<std::unique_ptr<File>>();
    auto buffer = std::make_shared<std::vector<char>>(chunk);
    Case c{name, [file, buffer, chunk](std::uint64_t n) {
               std::uint64_t total = 0;
               for (std::uint64_t i = 0; i < n; ++i) total += (*file)->read(buffer->data(), chunk);
               if (total == 0) throw std::runtime_error("read nothing");
               return total;
           }};
    c.before = [file, open] { *file = open(); };
    c.after = [file] { file->reset(); };
    return c;
}

// Reads of `chunk` bytes on `threads` threads at once, each on its own handle. open(t) makes
// thread t's handle, placed where that thread starts, before each timed batch, and the handles
// are closed after it: the time holds the threads and their reads, not the opens.
template <class File>
Case threadedReads(const std::string &name, int threads, std::uint32_t chunk,
                   std::function<std::unique_ptr<File>(int)> open) {
    auto files = std::make_shared<std::vector<std::unique_ptr<File>>>();
    Case c{name, [files, threads, chunk](std::uint64_t n) {
               return onThreads(threads, n, [&](int t, std::uint64_t count) {
                   File &file = *(*files)[static_cast<std::size_t>(t)];
                   std::vector<char> buffer(chunk);
                   std::uint64_t total = 0;
                   for (std::uint64_t i = 0; i < count; ++i) total += file.read(buffer.data(), chunk);
                   return total;
               });
           }};
    c.before = [files, threads, open] {
        for (int t = 0; t < threads; ++t) files->push_back(open(t));
    };
    c.after = [files] { files->clear(); };
    return c;
}

}  // namespace qvbench
