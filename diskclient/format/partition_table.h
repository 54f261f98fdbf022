// The partition table of a disk: MBR (primary and logical partitions), GPT behind a protective
// MBR, or none (the disk holds one file system, served as partition 1).
#pragma once

#include <cstdint>
#include <vector>

#include "io/byte_source.h"

namespace qzdc {

struct Partition {
    uint32_t number;  // 1-4 primary, 5.. logical (MBR); entry index + 1 (GPT)
    uint64_t offset;  // bytes from the start of the disk
    uint64_t size;    // bytes
    uint8_t mbrType = 0;          // MBR: the entry's type byte
    uint8_t typeGuid[16] = {};    // GPT: the type GUID and the partition's own, as stored
    uint8_t guid[16] = {};
};

struct PartitionTable {
    uint32_t kind = 0;         // QZHDC_TABLE_*
    uint32_t sectorSize = 512;
    std::vector<Partition> partitions;  // by number
};

// False (with the reason as the last error) when the table is corrupt: bad GPT checksums,
// partitions outside the disk or over one another, a loop of extended boot records.
bool readPartitionTable(const ByteSource &disk, PartitionTable &table);

}  // namespace qzdc
