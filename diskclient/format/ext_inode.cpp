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

// The value of "system.data" in the attribute area that follows the inode's extra fields. Every
// entry is checked first: the table must end (four zero bytes) inside the area, and each value must
// lie after the table and inside the area, so that no value can be read from the entries or from
// outside the inode.
bool readInlineTail(uint32_t number, const uint8_t *area, uint32_t areaSize, std::vector<uint8_t> &tail) {
    tail.clear();
    if (areaSize < ext::kXattrHeaderSize || load32(area) != ext::kXattrMagic) return true;  // no attributes: all data is in the block area
    const uint8_t *entries = area + ext::kXattrHeaderSize;
    const uint32_t size = areaSize - ext::kXattrHeaderSize;
    uint32_t tableEnd = 0;
    for (;;) {
        if (size - tableEnd < 4)
            return fail("inode %u: the attribute table has no end inside the inode (%u bytes)", number, size);
        if (load32(entries + tableEnd) == 0) break;
        uint32_t nameLength = entries[tableEnd + ext::kXattrNameLength];
        uint32_t entrySize = (ext::kXattrEntryHeaderSize + nameLength + 3u) & ~3u;
        if (entrySize > size - tableEnd)
            return fail("inode %u: attribute entry at byte %u (%u bytes) runs past the inode's %u", number, tableEnd,
                        entrySize, size);
        tableEnd += entrySize;
    }
    const uint32_t valuesStart = tableEnd + 4;

    const uint8_t *data = nullptr;
    for (uint32_t at = 0; at < tableEnd;) {
        const uint8_t *e = entries + at;
        uint8_t nameLength = e[ext::kXattrNameLength];
        uint32_t valueOffset = load16(e + ext::kXattrValueOffset);
        uint32_t valueInode = load32(e + ext::kXattrValueInode);
        uint32_t valueSize = load32(e + ext::kXattrValueSize);
        bool isData = e[ext::kXattrNameIndex] == ext::kXattrIndexSystem && nameLength == 4 &&
                      std::memcmp(e + ext::kXattrEntryName, "data", 4) == 0;
        if (valueInode != 0) {
            if (isData) return fail("inode %u: inline data stored in attribute inode %u", number, valueInode);
        } else if (valueSize != 0 && (valueOffset < valuesStart || valueOffset > size || valueSize > size - valueOffset)) {
            return fail("inode %u: attribute value at byte %u (%u bytes) lies outside %u-%u, the value area", number,
                        valueOffset, valueSize, valuesStart, size);
        }
        if (isData && !data) {
            data = entries + valueOffset;
            tail.assign(data, data + valueSize);
        }
        at += (ext::kXattrEntryHeaderSize + nameLength + 3u) & ~3u;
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
            return fail("inode %u: extra size %u does not fit its %u bytes", number, extra, recordSize - ext::kGoodOldInodeSize);
        // When the extra fields reach it, the modification time's extension: its two low bits
        // extend the seconds past 2038 (the rest are nanoseconds).
        if (extra >= ext::kInodeMtimeExtra + 4 - ext::kGoodOldInodeSize)
            inode.mtime += static_cast<int64_t>(load32(record + ext::kInodeMtimeExtra) & 3u) << 32;
    }
    if (!inode.hasInlineData()) return true;
    uint32_t areaStart = ext::kGoodOldInodeSize + extra;
    return readInlineTail(number, record + areaStart, recordSize - areaStart, inode.inlineTail);
}

}  // namespace qzdc
