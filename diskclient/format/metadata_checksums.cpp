#include "format/metadata_checksums.h"

#include <cstring>

#include "format/crc16.h"
#include "format/crc32c.h"
#include "format/ext_layout.h"
#include "format/little_endian.h"

namespace qzdc {

namespace {

const uint8_t kZeros[4] = {};

uint32_t crcOfNumber(uint32_t crc, uint32_t value) {
    uint8_t le[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                     static_cast<uint8_t>(value >> 24)};
    return crc32c(crc, le, sizeof le);
}

// A CRC-32C over [0, size) of `data` with the `width` bytes at `field` taken as zeros.
uint32_t crcSkipping(uint32_t crc, const uint8_t *data, uint32_t size, uint32_t field, uint32_t width) {
    crc = crc32c(crc, data, field);
    crc = crc32c(crc, kZeros, width);
    return crc32c(crc, data + field + width, size - field - width);
}

// Zeroes the 2 bytes at `at` of `copy`, a copy of `record` of `copied` bytes. Where the 8-byte word
// that holds them lies inside the copy, the word is rewritten by one 8-byte store of its value read
// from `record`: the CRC reads the copy 8 bytes at a time, and a load that spans a 2-byte store
// into a block copied with wider stores waits until both reach the cache, every inode.
void clearField(uint8_t *copy, const uint8_t *record, uint32_t copied, uint32_t at) {
    const uint32_t word = at & ~7u;
    if (word + 8 > copied) {
        std::memset(copy + at, 0, 2);
        return;
    }
    unsigned char keep[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    keep[at - word] = keep[at - word + 1] = 0;
    uint64_t value, mask;
    std::memcpy(&value, record + word, 8);
    std::memcpy(&mask, keep, 8);
    value &= mask;
    std::memcpy(copy + word, &value, 8);
}

}  // namespace

void MetadataChecksums::configure(const uint8_t *sb, bool verify) {
    uint32_t roCompat = load32(sb + ext::kSbFeatureRoCompat);
    uint32_t incompat = load32(sb + ext::kSbFeatureIncompat);
    metadata_ = verify && (roCompat & ext::kRoCompatMetadataCsum);
    gdtCrc16_ = verify && !metadata_ && (roCompat & ext::kRoCompatGdtCsum);
    wideDescriptors_ = (incompat & ext::kIncompat64Bit) != 0;
    std::memcpy(uuid_, sb + ext::kSbUuid, sizeof uuid_);
    seed_ = (incompat & ext::kIncompatCsumSeed) ? load32(sb + ext::kSbChecksumSeed) : crc32c(~0u, uuid_, sizeof uuid_);
}

bool MetadataChecksums::superblockMatches(const uint8_t *sb) const {
    if (!metadata_) return true;
    return sb[ext::kSbChecksumType] == ext::kChecksumTypeCrc32c &&
           crc32c(~0u, sb, ext::kSbChecksum) == load32(sb + ext::kSbChecksum);
}

bool MetadataChecksums::descriptorMatches(uint32_t group, const uint8_t *d, uint32_t size) const {
    uint16_t stored = load16(d + ext::kGdChecksum);
    if (metadata_) {
        uint32_t crc = crcSkipping(crcOfNumber(seed_, group), d, size, ext::kGdChecksum, 2);
        return static_cast<uint16_t>(crc) == stored;
    }
    if (!gdtCrc16_) return true;
    uint8_t le[4] = {static_cast<uint8_t>(group), static_cast<uint8_t>(group >> 8), static_cast<uint8_t>(group >> 16),
                     static_cast<uint8_t>(group >> 24)};
    uint16_t crc = crc16(0xFFFF, uuid_, sizeof uuid_);
    crc = crc16(crc, le, sizeof le);
    crc = crc16(crc, d, ext::kGdChecksum);
    // The old checksum skips the field and, on 64-bit volumes, covers the descriptor's second half.
    if (wideDescriptors_ && size > ext::kGdChecksum + 2)
        crc = crc16(crc, d + ext::kGdChecksum + 2, size - ext::kGdChecksum - 2);
    return crc == stored;
}

uint32_t MetadataChecksums::inodeSeed(uint32_t number, uint32_t generation) const {
    const uint8_t both[8] = {static_cast<uint8_t>(number),      static_cast<uint8_t>(number >> 8),
                             static_cast<uint8_t>(number >> 16), static_cast<uint8_t>(number >> 24),
                             static_cast<uint8_t>(generation),  static_cast<uint8_t>(generation >> 8),
                             static_cast<uint8_t>(generation >> 16), static_cast<uint8_t>(generation >> 24)};
    return crc32c(seed_, both, sizeof both);  // the number, then the generation
}

bool MetadataChecksums::inodeMatches(uint32_t number, const uint8_t *record, uint32_t size) const {
    if (!metadata_) return true;
    uint32_t seed = inodeSeed(number, load32(record + ext::kInodeGeneration));
    uint32_t stored = load16(record + ext::kInodeChecksumLo);
    // The high half is there when the extra fields reach it.
    bool wide = false;
    if (size > ext::kGoodOldInodeSize) {
        uint32_t end = ext::kGoodOldInodeSize + load16(record + ext::kInodeExtraIsize);
        wide = end >= ext::kInodeChecksumHi + 2 && end <= size;
    }
    if (wide) stored |= static_cast<uint32_t>(load16(record + ext::kInodeChecksumHi)) << 16;
    // The checksum covers the whole record with its own fields taken as zeros: one pass over a copy
    // of its start, where the fields are (an inode is read for every entry a listing shows).
    uint8_t head[1024];
    uint32_t copied = size < sizeof head ? size : static_cast<uint32_t>(sizeof head);
    // (The usual size as a constant: the copy then compiles to a few vector moves.)
    if (copied == 256) std::memcpy(head, record, 256);
    else std::memcpy(head, record, copied);
    clearField(head, record, copied, ext::kInodeChecksumLo);
    if (wide) clearField(head, record, copied, ext::kInodeChecksumHi);
    uint32_t crc = crc32c(crc32c(seed, head, copied), record + copied, size - copied);
    if (!wide) crc &= 0xFFFF;
    if (crc == stored) return true;
    for (uint32_t i = 0; i < ext::kGoodOldInodeSize; ++i)
        if (record[i]) return false;
    return true;
}

bool MetadataChecksums::extentBlockMatches(uint32_t seed, const uint8_t *block, uint32_t blockSize) const {
    if (!metadata_) return true;
    uint32_t tail = ext::kExtentHeaderSize + ext::kExtentEntrySize * load16(block + ext::kExtentHeaderMax);
    if (tail + ext::kExtentTailSize > blockSize) return false;
    return crc32c(seed, block, tail) == load32(block + tail);
}

bool MetadataChecksums::directoryLeafMatches(uint32_t seed, const uint8_t *block, uint32_t blockSize) const {
    if (!metadata_) return true;
    if (blockSize < ext::kDirTailSize) return false;
    const uint8_t *tail = block + blockSize - ext::kDirTailSize;
    if (load32(tail + ext::kDirEntryInode) != 0 || load16(tail + ext::kDirEntryRecordLength) != ext::kDirTailSize ||
        tail[ext::kDirEntryNameLength] != 0 || tail[ext::kDirEntryNameLength + 1] != ext::kDirTailFileType)
        return false;
    return crc32c(seed, block, blockSize - ext::kDirTailSize) == load32(tail + ext::kDirTailChecksum);
}

bool MetadataChecksums::indexNodeMatches(uint32_t seed, const uint8_t *block, uint32_t blockSize,
                                         uint32_t countOffset) const {
    if (!metadata_) return true;
    if (countOffset + 4 > blockSize) return false;
    uint32_t limit = load16(block + countOffset + ext::kDxLimit);
    uint32_t count = load16(block + countOffset + ext::kDxCount);
    uint32_t tail = countOffset + ext::kDxEntrySize * limit;
    if (count > limit || tail + ext::kDxTailSize > blockSize) return false;
    uint32_t crc = crc32c(seed, block, countOffset + ext::kDxEntrySize * count);
    crc = crc32c(crc, block + tail + ext::kDxTailReserved, ext::kDxTailChecksum - ext::kDxTailReserved);
    crc = crc32c(crc, kZeros, 4);
    return crc == load32(block + tail + ext::kDxTailChecksum);
}

}  // namespace qzdc
