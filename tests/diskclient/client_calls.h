// Short forms of the disk-client calls that the tests repeat: a whole listing, a whole file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qzhdc.h"

namespace dctest {

struct Listed {
    NvrEntryInfo info;
    std::string name() const { return info.name; }
    uint64_t size() const { return info.sizeLow | (static_cast<uint64_t>(info.sizeHigh) << 32); }
};

// Every entry of a search, following the chain from the first entry; false when the search does
// not open or yields no first entry.
bool listPath(const std::string &remotePath, std::vector<Listed> &out);
// Names only, sorted.
std::vector<std::string> namesOf(const std::string &remotePath);

// The whole content of a file, read in pieces of `chunk` bytes; false when it does not open or a
// read fails.
bool readFile(const std::string &remotePath, std::string &content, uint32_t chunk = 1 << 20);

// Moves an open file to a 64-bit position with the 32-bit seek calls.
bool seekTo(uint32_t file, uint64_t position);

}  // namespace dctest
