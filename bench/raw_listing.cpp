/*
 * Lists a folder in two stages: list() reads the directory blocks and gathers inode numbers, then
 * readInodes() fetches the table blocks holding them. The buffers are members, so repeated walks
 * can reuse their memory.
 */
#include "raw_listing.h"

#include <algorithm>

namespace qvbench {
namespace {

constexpr std::uint64_t kMostPerRead = 1 << 20;

// The top byte is widened to unsigned before the shift, since 0x80 << 24 does not fit a signed
// int.
std::uint32_t load32(const unsigned char *p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

// layout_ and runs_ are references, so the data set and the folder must outlive this object.
RawListing::RawListing(const DataSet &data, const ImageFolder &folder)
    : image_(data.image), layout_(data.layout), runs_(folder.blocks) {
    std::uint64_t bytes = 0;
    for (const Extent &run : runs_) bytes += run.length;
    directory_.resize(bytes);
}

std::size_t RawListing::list() {
    std::uint64_t at = 0;
    for (const Extent &run : runs_) {
        if (!image_.readAt(directory_.data() + at, run.length, run.offset)) return 0;
        at += run.length;
    }
    const std::uint64_t blockSize = layout_.blockSize;
    inodes_.clear();
    files_ = 0;
    for (std::uint64_t block = 0; block < at; block += blockSize) {
        // Records do not cross blocks, so the walk starts afresh at each one.
        for (std::uint64_t e = block; e + 8 <= block + blockSize;) {
            const unsigned char *record = &directory_[e];
            std::uint32_t inode = load32(record);
            std::uint32_t length = record[4] | (record[5] << 8);
            std::uint32_t nameLength = record[6];
            bool dots = nameLength <= 2 && record[8] == '.' && (nameLength == 1 || record[9] == '.');
            if (inode != 0 && nameLength != 0 && !dots) inodes_.push_back(inode);
            // A length below the 8-byte header cannot be a valid step; 0 would loop forever.
            if (length < 8) break;
            e += length;
        }
    }
    // readInodes depends on this order to join neighbouring table blocks.
    std::sort(inodes_.begin(), inodes_.end());
    return readInodes() ? inodes_.size() : 0;
}

// Inode numbers start at 1, so 0 must not be passed. With 8192 inodes per group and 256-byte
// inodes, inode 8194 is in group 1, 256 bytes into its table.
std::uint64_t RawListing::inodeOffset(std::uint32_t inode) const {
    std::uint64_t group = (inode - 1) / layout_.inodesPerGroup;
    return layout_.inodeTables[group] * layout_.blockSize +
           static_cast<std::uint64_t>((inode - 1) % layout_.inodesPerGroup) * layout_.inodeSize;
}

// Every table block that holds a listed inode, runs of neighbouring blocks in one read each.
bool RawListing::readInodes() {
    const std::uint64_t blockSize = layout_.blockSize;
    std::size_t first = 0;
    while (first < inodes_.size()) {
        // Rounds down to a block: with 4096-byte blocks, offset 10240 gives start 8192 and end
        // 12288. An inode at 12288 extends the run to 16384, while one at 16384 would have ended
        // it.
        std::uint64_t start = inodeOffset(inodes_[first]) / blockSize * blockSize;
        std::uint64_t end = start + blockSize;
        std::size_t last = first + 1;
        while (last < inodes_.size() && end - start < kMostPerRead) {
            std::uint64_t at = inodeOffset(inodes_[last]);
            if (at < start || at > end) break;  // another table, or a block that is not needed
            end = std::max(end, at / blockSize * blockSize + blockSize);
            ++last;
        }
        table_.resize(end - start);
        if (!image_.readAt(table_.data(), end - start, start)) return false;
        for (std::size_t i = first; i < last; ++i) {
            const unsigned char *record = &table_[inodeOffset(inodes_[i]) - start];
            // Mode 0x81a4 is stored low byte first, so record[1] is 0x81 and masks to 0x80; a
            // directory's 0x41 gives 0x40.
            files_ += (record[1] & 0xf0) == 0x80;  // the kind: a regular file
            checksum_ += load32(record + 4) + load32(record + 0x10);  // the size and the time
        }
        first = last;
    }
    return true;
}

}  // namespace qvbench
