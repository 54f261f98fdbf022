// The partition table of a disk: MBR (primary and logical partitions), GPT behind a protective
// MBR, or none (the disk holds one file system, served as partition 1).
#pragma once

#include <cstdint>
#include <string>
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
    // Why the disk is shorter than its table ("" when it is not): a partition runs or lies past
    // the disk's end. Such partitions stay in the table with the size it gives them.
    std::string cutShort;
};

// False (with the reason as the last error) when the table is corrupt: bad GPT checksums,
// partitions over one another or beyond any disk, a loop of extended boot records. A disk cut
// short (an image that stopped early) is no corruption: see `cutShort`.
bool readPartitionTable(const ByteSource &disk, PartitionTable &table);

}  // namespace qzdc
