// On-disk layout of the ext2/ext3/ext4 family: feature bits, and the offset of every field this
// reader uses in the superblock, group descriptors, inodes, block maps, extent nodes, directory
// records, hash-index nodes and in-inode extended attributes.
#pragma once

#include <cstdint>

namespace qzdc::ext {

const uint64_t kSuperblockOffset = 1024;
const uint32_t kSuperblockSize = 1024;
const uint16_t kMagic = 0xEF53;
const uint32_t kRootInode = 2;

// Superblock field offsets.
const unsigned kSbInodesCount = 0x00;
const unsigned kSbBlocksCountLo = 0x04;
const unsigned kSbFirstDataBlock = 0x14;
const unsigned kSbLogBlockSize = 0x18;
const unsigned kSbBlocksPerGroup = 0x20;
const unsigned kSbInodesPerGroup = 0x28;
const unsigned kSbMagic = 0x38;
const unsigned kSbRevLevel = 0x4C;
const unsigned kSbInodeSize = 0x58;
const unsigned kSbFeatureCompat = 0x5C;
const unsigned kSbFeatureIncompat = 0x60;
const unsigned kSbFeatureRoCompat = 0x64;
const unsigned kSbLogClusterSize = 0x1C;
const unsigned kSbClustersPerGroup = 0x24;
const unsigned kSbUuid = 0x68;
const unsigned kSbJournalUuid = 0xD0;
const unsigned kSbJournalInode = 0xE0;
const unsigned kSbHashSeed = 0xEC;
const unsigned kSbDescSize = 0xFE;
const unsigned kSbFirstMetaBg = 0x104;
const unsigned kSbBlocksCountHi = 0x150;
const unsigned kSbFlags = 0x160;
const unsigned kSbBackupBgs = 0x24C;
const unsigned kSbChecksumType = 0x175;
const unsigned kSbChecksumSeed = 0x270;
const unsigned kSbChecksum = 0x3FC;
const uint8_t kChecksumTypeCrc32c = 1;

// Compatible features (a reader may ignore them; these two change where things are).
const uint32_t kCompatHasJournal = 0x0004;
const uint32_t kCompatDirIndex = 0x0020;
const uint32_t kCompatSparseSuper2 = 0x0200;
const uint32_t kCompatFastCommit = 0x0400;
const uint32_t kFlagsUnsignedHash = 0x0002;

// Incompatible features: a reader must understand every one that is set.
const uint32_t kIncompatCompression = 0x00001;
const uint32_t kIncompatFiletype = 0x00002;
const uint32_t kIncompatRecover = 0x00004;
const uint32_t kIncompatJournalDev = 0x00008;
const uint32_t kIncompatMetaBg = 0x00010;
const uint32_t kIncompatExtents = 0x00040;
const uint32_t kIncompat64Bit = 0x00080;
const uint32_t kIncompatMmp = 0x00100;
const uint32_t kIncompatFlexBg = 0x00200;
const uint32_t kIncompatEaInode = 0x00400;
const uint32_t kIncompatDirData = 0x01000;
const uint32_t kIncompatCsumSeed = 0x02000;
const uint32_t kIncompatLargeDir = 0x04000;
const uint32_t kIncompatInlineData = 0x08000;
const uint32_t kIncompatEncrypt = 0x10000;
const uint32_t kIncompatCasefold = 0x20000;

// Read-only compatible features: a read-only reader may ignore all of them (checksums among them).
const uint32_t kRoCompatSparseSuper = 0x0001;
const uint32_t kRoCompatHugeFile = 0x0008;
const uint32_t kRoCompatGdtCsum = 0x0010;
const uint32_t kRoCompatDirNlink = 0x0020;
const uint32_t kRoCompatExtraIsize = 0x0040;
const uint32_t kRoCompatBigalloc = 0x0200;
const uint32_t kRoCompatMetadataCsum = 0x0400;

// Group descriptors: 32 bytes, or the superblock's size (at least 64) with the 64-bit feature.
const unsigned kGroupDescriptorSize = 32;
const unsigned kGroupDescriptorSize64 = 64;
const unsigned kGdInodeTableLo = 0x08;
const unsigned kGdChecksum = 0x1E;
const unsigned kGdInodeTableHi = 0x28;

// Inode field offsets and flags.
const unsigned kInodeMode = 0x00;
const unsigned kInodeSizeLo = 0x04;
const unsigned kInodeMtime = 0x10;
const unsigned kInodeFlags = 0x20;
const unsigned kInodeBlock = 0x28;
const unsigned kInodeBlockSize = 60;
const unsigned kInodeGeneration = 0x64;
const unsigned kInodeSizeHigh = 0x6C;
const unsigned kInodeChecksumLo = 0x7C;
const unsigned kInodeExtraIsize = 0x80;
const unsigned kInodeChecksumHi = 0x82;
const unsigned kInodeMtimeExtra = 0x88;
const unsigned kGoodOldInodeSize = 128;

const uint32_t kFlagIndex = 0x00001000;
const uint32_t kFlagExtents = 0x00080000;
const uint32_t kFlagInlineData = 0x10000000;

const uint16_t kModeTypeMask = 0xF000;
const uint16_t kModeRegular = 0x8000;
const uint16_t kModeDirectory = 0x4000;
const uint16_t kModeSymlink = 0xA000;

// Block map: 12 direct pointers, then the single, double and triple indirect block.
const unsigned kBlockMapPointers = 15;
const unsigned kBlockMapDirect = 12;
const unsigned kBlockPointerSize = 4;

// Extent tree: every node starts with a header, then 12-byte entries (leaves at depth 0).
const uint16_t kExtentMagic = 0xF30A;
const unsigned kExtentMaxDepth = 5;
const uint16_t kExtentInitMaxLength = 32768;  // longer: an unwritten extent of (length - this)
const unsigned kExtentHeaderMagic = 0x00;
const unsigned kExtentHeaderEntries = 0x02;
const unsigned kExtentHeaderMax = 0x04;
const unsigned kExtentHeaderDepth = 0x06;
const unsigned kExtentHeaderSize = 12;
const unsigned kExtentEntrySize = 12;
const unsigned kExtentFirstBlock = 0x00;  // leaf and index: the first logical block covered
const unsigned kExtentLength = 0x04;      // leaf
const unsigned kExtentStartHi = 0x06;     // leaf
const unsigned kExtentStartLo = 0x08;     // leaf
const unsigned kExtentIndexLeafLo = 0x04;  // index: the child node's block
const unsigned kExtentIndexLeafHi = 0x08;
const unsigned kExtentTailSize = 4;  // with metadata_csum: a checksum after the node's `max` entries

// Directory records.
const unsigned kDirEntryInode = 0x00;
const unsigned kDirEntryRecordLength = 0x04;
const unsigned kDirEntryNameLength = 0x06;  // one byte with the file-type feature, else two
const unsigned kDirEntryName = 0x08;
const unsigned kDirEntryHeaderSize = 8;
const uint32_t kDirMaxRecordLength = 65536;  // 64 KiB blocks store it as 0 or 65535
// With metadata_csum a leaf block ends in a record of inode 0 and this file type, then its checksum.
const unsigned kDirTailSize = 12;
const uint8_t kDirTailFileType = 0xDE;
const unsigned kDirTailChecksum = 0x08;
// An inline directory's block area starts with the parent's inode number.
const unsigned kInlineDirParentSize = 4;

// Hash index: the root block holds "." and "..", then the root info, then the node entries; an
// interior node is one empty record covering the block, then the node entries. Node entries are
// (hash, block) pairs; the first pair's hash field holds the limit and the count.
const unsigned kDxRootInfo = 0x18;
const unsigned kDxRootReservedZero = 0x00;  // within the root info
const unsigned kDxRootHashVersion = 0x04;
const unsigned kDxRootInfoLength = 0x05;
const unsigned kDxRootIndirectLevels = 0x06;
const unsigned kDxNodeEntries = 0x08;
const unsigned kDxLimit = 0x00;  // within the first pair
const unsigned kDxCount = 0x02;
const unsigned kDxEntrySize = 8;
const unsigned kDxEntryHash = 0x00;
const unsigned kDxEntryBlock = 0x04;
// With metadata_csum the node's `limit` entries are followed by a reserved word and its checksum.
const unsigned kDxTailReserved = 0x00;
const unsigned kDxTailChecksum = 0x04;
const unsigned kDxTailSize = 8;

// In-inode extended attributes (the second part of inline data lives in "system.data"): a magic
// number, then entries, each padded to 4 bytes; value offsets count from the first entry.
const uint32_t kXattrMagic = 0xEA020000;
const uint8_t kXattrIndexSystem = 7;
const unsigned kXattrHeaderSize = 4;
const unsigned kXattrNameLength = 0x00;
const unsigned kXattrNameIndex = 0x01;
const unsigned kXattrValueOffset = 0x02;
const unsigned kXattrValueInode = 0x04;  // nonzero: the value is a separate inode's data
const unsigned kXattrValueSize = 0x08;
const unsigned kXattrEntryName = 0x10;
const unsigned kXattrEntryHeaderSize = 16;

}  // namespace qzdc::ext
