// On-disk layout of the partition tables: the MBR (and the extended boot records of logical
// partitions, which have its shape) and the GPT header and partition entries.
#pragma once

#include <cstdint>

namespace qzdc::mbr {

const uint64_t kSectorSize = 512;  // MBR and extended boot records are always 512-byte sectors
const unsigned kEntries = 0x1BE;
const unsigned kEntrySize = 16;
const int kEntryCount = 4;
const unsigned kSignature = 0x1FE;  // 0x55 0xAA
const uint8_t kSignature0 = 0x55;
const uint8_t kSignature1 = 0xAA;

// One partition entry.
const unsigned kEntryStatus = 0x00;  // 0x00, or 0x80 for the active partition
const unsigned kEntryType = 0x04;
const unsigned kEntryStartLba = 0x08;
const unsigned kEntrySectors = 0x0C;
const uint8_t kStatusInactive = 0x00;
const uint8_t kStatusActive = 0x80;

}  // namespace qzdc::mbr

namespace qzdc::gpt {

const char kSignature[8] = {'E', 'F', 'I', ' ', 'P', 'A', 'R', 'T'};

// The header, in the disk's second logical sector.
const unsigned kHeaderSignature = 0x00;
const unsigned kHeaderSize = 0x0C;
const unsigned kHeaderCrc = 0x10;
const unsigned kHeaderMyLba = 0x18;
const unsigned kHeaderEntriesLba = 0x48;
const unsigned kHeaderEntryCount = 0x50;
const unsigned kHeaderEntrySize = 0x54;
const unsigned kHeaderEntriesCrc = 0x58;
const unsigned kHeaderMinSize = 92;

// One partition entry; an all-zero type GUID marks an unused one.
const unsigned kEntryTypeGuid = 0x00;
const unsigned kEntryPartitionGuid = 0x10;
const unsigned kGuidSize = 16;
const unsigned kEntryFirstLba = 0x20;
const unsigned kEntryLastLba = 0x28;
const unsigned kEntryMinSize = 128;

}  // namespace qzdc::gpt
