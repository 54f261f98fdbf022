// On-disk layout of the JBD2 journal of ext3/ext4: its superblock, the headers of its blocks,
// descriptor tags, revoke records and commit blocks. Every field is big-endian.
#pragma once

#include <cstdint>

namespace qzdc::jbd2 {

const uint32_t kMagic = 0xC03B3998u;

// Every block the journal writes itself starts with this header.
const unsigned kHeaderMagic = 0x00;
const unsigned kHeaderType = 0x04;
const unsigned kHeaderSequence = 0x08;
const unsigned kHeaderSize = 12;

const uint32_t kTypeDescriptor = 1;
const uint32_t kTypeCommit = 2;
const uint32_t kTypeSuperblockV1 = 3;
const uint32_t kTypeSuperblockV2 = 4;
const uint32_t kTypeRevoke = 5;

// Journal superblock (block 0 of the journal).
const unsigned kSbBlockSize = 0x0C;
const unsigned kSbMaxLength = 0x10;
const unsigned kSbFirst = 0x14;
const unsigned kSbSequence = 0x18;
const unsigned kSbStart = 0x1C;
const unsigned kSbFeatureCompat = 0x24;
const unsigned kSbFeatureIncompat = 0x28;
const unsigned kSbFeatureRoCompat = 0x2C;
const unsigned kSbUuid = 0x30;
const unsigned kSbChecksumType = 0x50;
const unsigned kSbFastCommitBlocks = 0x54;
const unsigned kSbChecksum = 0xFC;
const unsigned kSbSize = 1024;

const uint32_t kCompatChecksum = 0x1;  // version 1: a CRC-32 of each transaction in its commit block

const uint32_t kIncompatRevoke = 0x01;
const uint32_t kIncompat64Bit = 0x02;
const uint32_t kIncompatAsyncCommit = 0x04;
const uint32_t kIncompatCsumV2 = 0x08;
const uint32_t kIncompatCsumV3 = 0x10;
const uint32_t kIncompatFastCommit = 0x20;
const uint32_t kIncompatKnown = kIncompatRevoke | kIncompat64Bit | kIncompatAsyncCommit | kIncompatCsumV2 |
                                kIncompatCsumV3 | kIncompatFastCommit;

const uint8_t kChecksumTypeCrc32 = 1;
const uint8_t kChecksumTypeCrc32c = 4;
const unsigned kCrc32ChecksumSize = 4;

// Without a size in the superblock, a fast-commit journal keeps this many blocks at its end.
const uint32_t kDefaultFastCommitBlocks = 256;

// Descriptor block tags, after the header. Version 3 tags are 16 bytes; older ones are 8, with 4
// more for the high half of the block number on 64-bit journals and 2 for a v2 checksum.
const unsigned kTagBlock = 0x00;
const unsigned kTagFlags = 0x06;      // 16 bits (the low half of the 32-bit flags of v3 tags)
const unsigned kTagBlockHigh = 0x08;
const unsigned kTag3Checksum = 0x0C;  // 32 bits in v3 tags
const unsigned kTagChecksum = 0x04;   // 16 bits in v2 tags
const unsigned kTag3Size = 16;
const unsigned kTagSize32 = 8;
const unsigned kTagUuidSize = 16;

const uint16_t kFlagEscape = 0x1;    // the block began with the magic number, stored as zero
const uint16_t kFlagSameUuid = 0x2;  // no UUID follows the tag
const uint16_t kFlagLastTag = 0x8;

// Descriptor and revoke blocks of checksummed journals end in a 4-byte checksum.
const unsigned kBlockTailSize = 4;

// Revoke block: the bytes in use (header included), then 4- or 8-byte block numbers.
const unsigned kRevokeCount = 0x0C;
const unsigned kRevokeRecords = 0x10;

// Commit block.
const unsigned kCommitChecksumType = 0x0C;
const unsigned kCommitChecksumSize = 0x0D;
const unsigned kCommitChecksum = 0x10;
const unsigned kCommitSeconds = 0x30;

// Fast-commit area: tag-length-value records, little-endian; a HEAD record opens it.
const unsigned kFcTag = 0x00;
const unsigned kFcLength = 0x02;
const unsigned kFcValue = 0x04;
const uint16_t kFcTagHead = 0x0009;
const unsigned kFcHeadTid = 0x04;  // inside the HEAD record's value

}  // namespace qzdc::jbd2
