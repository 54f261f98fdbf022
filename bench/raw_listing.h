// The platform's floor for listing a folder of the image: the folder's blocks and the inode-table
// blocks of its entries fetched with positional reads of the image, contiguous blocks in one read,
// and each entry's inode read for what a listing tells (kind, size, time), its inodes in number
// order. Where the blocks lie comes from the data set, found before any timing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bench_data.h"
#include "image_reader.h"

namespace qvbench {

class RawListing {
public:
    // Throws std::runtime_error when the image does not open.
    RawListing(const DataSet &data, const ImageFolder &folder);

    // The number of entries ("." and ".." left out); 0 when a read fails.
    std::size_t list();
    // How many entries of the last walk are regular files by their inodes.
    std::size_t files() const { return files_; }

private:
    std::uint64_t inodeOffset(std::uint32_t inode) const;
    bool readInodes();

    ImageReader image_;
    const ImageLayout &layout_;
    const std::vector<Extent> &runs_;  // the folder's blocks
    std::vector<unsigned char> directory_, table_;
    std::vector<std::uint32_t> inodes_;
    std::size_t files_ = 0;
    std::uint64_t checksum_ = 0;  // keeps the decoding from being optimised away
};

}  // namespace qvbench
