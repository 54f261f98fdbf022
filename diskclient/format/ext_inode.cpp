#include "format/ext_inode.h"

#include <cstring>

#include "format/ext_layout.h"
#include "format/little_endian.h"
#include "io/last_error.h"

namespace qzdc {

bool Inode::isDirectory() const { return (mode & ext::kModeTypeMask) == ext::kModeDirectory; }
bool Inode::isRegular() const { return (mode & ext::kModeTypeMask) == ext::kModeRegular; }
bool Inode::isSymlink() const { return (mode & ext::kModeTypeMask) == ext::kModeSymlink; }
bool Inode::hasExtents() const { return (flags & ext::kFlagExtents) != 0; }
bool Inode::hasInlineData() const { return (flags & ext::kFlagInlineData) != 0; }

namespace {

// The value of "system.data" in the attribute area that follows the inode's extra fields.
bool readInlineTail(uint32_t number, const uint8_t *area, uint32_t areaSize, std::vector<uint8_t> &tail) {
    tail.clear();
    if (areaSize < ext::kXattrHeaderSize || load32(area) != ext::kXattrMagic) return true;  // no attributes: all data is in the block area
    const uint8_t *entries = area + ext::kXattrHeaderSize;
    uint32_t size = areaSize - ext::kXattrHeaderSize;
    uint32_t at = 0;
    while (at + 4 <= size && load32(entries + at) != 0) {
        if (size - at < ext::kXattrEntryHeaderSize) return fail("inode %u: attribute entry runs past the inode", number);
        const uint8_t *e = entries + at;
        uint8_t nameLength = e[ext::kXattrNameLength];
        uint8_t nameIndex = e[ext::kXattrNameIndex];
        uint16_t valueOffset = load16(e + ext::kXattrValueOffset);
        uint32_t valueSize = load32(e + ext::kXattrValueSize);
        uint32_t entrySize = (ext::kXattrEntryHeaderSize + nameLength + 3u) & ~3u;
        if (entrySize > size - at) return fail("inode %u: attribute name runs past the inode", number);
        if (nameIndex == ext::kXattrIndexSystem && nameLength == 4 && std::memcmp(e + ext::kXattrEntryName, "data", 4) == 0) {
            if (valueOffset > size || valueSize > size - valueOffset)
                return fail("inode %u: inline data runs past the inode", number);
            tail.assign(entries + valueOffset, entries + valueOffset + valueSize);
            return true;
        }
        at += entrySize;
    }
    return true;
}

}  // namespace

bool decodeInode(uint32_t number, const uint8_t *record, uint32_t recordSize, Inode &inode) {
    inode = Inode();
    inode.number = number;
    inode.mode = load16(record + ext::kInodeMode);
    inode.flags = load32(record + ext::kInodeFlags);
    inode.size = load32(record + ext::kInodeSizeLo) | (static_cast<uint64_t>(load32(record + ext::kInodeSizeHigh)) << 32);
    std::memcpy(inode.block, record + ext::kInodeBlock, ext::kInodeBlockSize);
    inode.mtime = static_cast<int32_t>(load32(record + ext::kInodeMtime));
    inode.generation = load32(record + ext::kInodeGeneration);

    uint32_t extra = 0;
    if (recordSize > ext::kGoodOldInodeSize) {
        extra = load16(record + ext::kInodeExtraIsize);
        if (extra % 4 != 0 || extra > recordSize - ext::kGoodOldInodeSize)
            return fail("inode %u: extra size %u does not fit", number, extra);
        if (extra >= ext::kInodeMtimeExtra + 4 - ext::kGoodOldInodeSize)
            inode.mtime += static_cast<int64_t>(load32(record + ext::kInodeMtimeExtra) & 3u) << 32;
    }
    if (!inode.hasInlineData()) return true;
    uint32_t areaStart = ext::kGoodOldInodeSize + extra;
    return readInlineTail(number, record + areaStart, recordSize - areaStart, inode.inlineTail);
}

}  // namespace qzdc
